#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/rider/PhysioRider.h"

// The words after `rider` (and the value of --rider): "uniform", or "physio" with any of
// age=N weight=KG rest=BPM fitness=WATTS bp=SYS/DIA response=normal|hypertensive, each at most
// once, in any order; what is left out keeps the profile's default.
struct ParsedRider {
    std::optional<PhysioProfile> physio;  // none: the uniform draws
    std::string error;                    // empty when the words fit
};
ParsedRider ParseRiderWords(std::string_view words);

// The canonical words, every value written out; parsing them gives the same rider back.
std::string FormatRiderWords(const std::optional<PhysioProfile>& physio);

// The allowed form with the ranges, for error messages.
std::string RiderForm();

std::string_view PressureResponseWord(PressureResponse response);
