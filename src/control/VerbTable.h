#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/ControlCommand.h"

class CController;
struct ControlResult;

// What follows the first word of a command.
enum class Shape {
    kBare,            // nothing
    kNumber,          // a number
    kOptionalNumber,  // a number or nothing (the default)
    kPinnable,        // a number or auto
    kBloodPressure,   // SYS/DIA, none or auto
    kOnOff,           // on or off
    kFaultsOff,       // off
    kRider,           // the words of RiderWords.h
    kExpect,          // the words of Expectation.h
    kTrigger,         // the words of Trigger.h
    kLineMode,        // off, check or strict
};

// One command of the control language: how it is written, and how the controller carries it out.
// Adding a command is adding a row to the table in VerbTable.cpp.
struct VerbForm {
    ControlVerb verb;
    std::string_view word;
    Shape shape;
    std::string_view placeholder;  // names the number in the allowed form
    std::int32_t min;
    std::int32_t max;
    std::int32_t fallback;  // an optional number left out
    // Carries the command out, after its "Ctrl" line.
    ControlResult (CController::*apply)(const ControlCommand&);
    // Why the command would change nothing now; null for a command that always runs.
    std::optional<std::string> (CController::*refuse)(const ControlCommand&) const;
    // Only reports: no "Ctrl" line, and the views have nothing new to show.
    bool query;
};

// Every verb, in the order of ControlVerb.
std::span<const VerbForm> AllVerbs();
const VerbForm& FormOf(ControlVerb verb);
// The verb whose word is `word`, or null.
const VerbForm* FindVerb(std::string_view word);
