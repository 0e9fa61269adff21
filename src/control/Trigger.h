#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "control/Expectation.h"

// A control command run each time something happens: `on measurement COMMAND` when a
// blood-pressure measurement ends, `on station P COMMAND` when the station sends a command
// matching P. COMMAND is any command of the language but another trigger.
struct Trigger {
    enum class Event { kMeasurement, kStation };

    Event event = Event::kMeasurement;
    CommandPattern pattern;  // kStation
    std::string command;     // as given: a whole line of the language
    bool operator==(const Trigger&) const = default;
};

struct ParsedTrigger {
    std::optional<Trigger> trigger;
    std::string error;  // empty when the words fit
};

// The words after `on`.
ParsedTrigger ParseTrigger(std::string_view words);

// The canonical words after `on`; parsing them gives the same trigger back.
std::string FormatTrigger(const Trigger& trigger);

// The allowed form, for error messages.
std::string TriggerForm();
