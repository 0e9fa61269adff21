/*
 * Holds the control language as one constant table: a row gives a verb's word, the shape and range
 * of its argument, and the controller members that refuse it or carry it out. FindVerb goes from a
 * word to its row and FormOf from a verb to the same row, so both lookups share one description.
 * Rows may share a function: mount and dismount both use ApplyMount but have their own refusals.
 * FormOf uses the verb as an index, so the rows must follow ControlVerb, which is checked at
 * compile time.
 */
#include "control/VerbTable.h"

#include <array>
#include <cstddef>

#include "control/Controller.h"

// A friend of the controller, so that the table reaches the functions that carry verbs out.
struct VerbTable {
    using C = CController;
    // In the order of ControlVerb, so a verb is its own index.
    static constexpr std::array kVerbs{
        VerbForm{ControlVerb::kMount,
                 "mount",
                 Shape::kBare,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyMount,
                 &C::RefuseMount,
                 false},
        VerbForm{ControlVerb::kDismount,
                 "dismount",
                 Shape::kBare,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyMount,
                 &C::RefuseDismount,
                 false},
        VerbForm{ControlVerb::kMeasure,
                 "measure",
                 Shape::kBare,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyMeasure,
                 &C::RefuseMeasure,
                 false},
        VerbForm{
            ControlVerb::kQuit, "quit", Shape::kBare, {}, 0, 0, 0, &C::ApplyQuit, nullptr, false},
        VerbForm{ControlVerb::kHeartRate, "hr", Shape::kPinnable, "N", 0, kHeartRateMax, 0,
                 &C::ApplyHeartRate, nullptr, false},
        VerbForm{ControlVerb::kCadence, "cadence", Shape::kPinnable, "N", 0, kCadenceMax, 0,
                 &C::ApplyCadence, nullptr, false},
        VerbForm{ControlVerb::kBloodPressure, "bp", Shape::kBloodPressure, "SYS/DIA", 0,
                 kPressureMax, 0, &C::ApplyBloodPressure, nullptr, false},
        VerbForm{ControlVerb::kPause,
                 "pause",
                 Shape::kBare,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyPause,
                 nullptr,
                 false},
        VerbForm{ControlVerb::kResume,
                 "resume",
                 Shape::kBare,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyResume,
                 nullptr,
                 false},
        VerbForm{ControlVerb::kStep, "step", Shape::kOptionalNumber, "N", 1, kStepMax, kStepDefault,
                 &C::ApplyStep, nullptr, false},
        VerbForm{ControlVerb::kTick, "tick", Shape::kNumber, "MS", kTickMsMin, kTickMsMax, 0,
                 &C::ApplyTick, nullptr, false},
        VerbForm{
            ControlVerb::kMute, "mute", Shape::kOnOff, {}, 0, 0, 0, &C::ApplyMute, nullptr, false},
        VerbForm{ControlVerb::kDelay, "delay", Shape::kNumber, "MS", 0, kDelayMsMax, 0,
                 &C::ApplyDelay, nullptr, false},
        VerbForm{ControlVerb::kDrop, "drop", Shape::kNumber, "P", 0, kPercentMax, 0, &C::ApplyDrop,
                 nullptr, false},
        VerbForm{ControlVerb::kCorrupt, "corrupt", Shape::kNumber, "P", 0, kPercentMax, 0,
                 &C::ApplyCorrupt, nullptr, false},
        VerbForm{ControlVerb::kNoise, "noise", Shape::kNumber, "N", 1, kNoiseMax, 0, &C::ApplyNoise,
                 &C::RefuseWithoutPort, false},
        VerbForm{ControlVerb::kHangUp, "hangup", Shape::kOptionalNumber, "S", 0, kHangUpSecondsMax,
                 kHangUpSecondsDefault, &C::ApplyHangUp, &C::RefuseWithoutPort, false},
        VerbForm{ControlVerb::kFaultsOff,
                 "faults",
                 Shape::kFaultsOff,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyFaultsOff,
                 nullptr,
                 false},
        VerbForm{ControlVerb::kRider,
                 "rider",
                 Shape::kRider,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyRider,
                 nullptr,
                 false},
        VerbForm{ControlVerb::kExpect,
                 "expect",
                 Shape::kExpect,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyExpect,
                 &C::RefuseExpect,
                 false},
        VerbForm{
            ControlVerb::kOn, "on", Shape::kTrigger, {}, 0, 0, 0, &C::ApplyOn, &C::RefuseOn, false},
        VerbForm{ControlVerb::kLine,
                 "line",
                 Shape::kLineMode,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyLine,
                 &C::RefuseLine,
                 false},
        VerbForm{
            ControlVerb::kPace, "pace", Shape::kOnOff, {}, 0, 0, 0, &C::ApplyPace, nullptr, false},
        VerbForm{ControlVerb::kStatus,
                 "status",
                 Shape::kBare,
                 {},
                 0,
                 0,
                 0,
                 &C::ApplyStatus,
                 nullptr,
                 true},
    };

    // Without this order FormOf would still compile but hand back another verb's row: with mount
    // and dismount swapped, a mount would be checked by RefuseDismount. Being constexpr, it lets a
    // wrong table stop the build instead of the run.
    static constexpr bool InVerbOrder() {
        for (std::size_t i = 0; i < kVerbs.size(); ++i) {
            // Mount must have the value 0, dismount 1, and so on; a row left out in the middle
            // shifts those behind it and fails here.
            if (static_cast<std::size_t>(kVerbs[i].verb) != i) {
                return false;
            }
        }
        // The loop cannot notice rows missing at the end, so the size is compared too: status has
        // the value 23, and 23 + 1 equals the 24 rows. This relies on kStatus being the last verb,
        // so a new verb goes before it, in the enum as in the table.
        return static_cast<std::size_t>(ControlVerb::kStatus) + 1 == kVerbs.size();
    }
};
// Stands outside the struct because a constexpr member function cannot be used in a constant
// expression before its class is complete.
static_assert(VerbTable::InVerbOrder(), "kVerbs lists every ControlVerb in its order");

// The table has static storage, so the span and pointers to its rows stay valid for the whole run.
std::span<const VerbForm> AllVerbs() { return VerbTable::kVerbs; }

const VerbForm& FormOf(ControlVerb verb) {
    // The index is not range-checked: verb has to be a real enumerator, as a value past kStatus
    // would read beyond the table.
    return VerbTable::kVerbs[static_cast<std::size_t>(verb)];
}

// Compares whole words, letter case included, so "hr" matches but "h" and "HR" give null. Words
// must differ from row to row, which the order check does not cover: of two equal ones, only the
// first would be found.
const VerbForm* FindVerb(std::string_view word) {
    for (const VerbForm& form : VerbTable::kVerbs) {
        if (form.word == word) {
            return &form;
        }
    }
    return nullptr;
}
