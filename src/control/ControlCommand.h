#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/Expectation.h"
#include "control/Trigger.h"
#include "engine/rider/PhysioRider.h"

// The words of the control language; one command per line.
enum class ControlVerb {
    kMount,
    kDismount,
    kMeasure,
    kQuit,
    kHeartRate,      // hr N | hr auto
    kCadence,        // cadence N | cadence auto
    kBloodPressure,  // bp SYS/DIA | bp none | bp auto
    kPause,
    kResume,
    kStep,     // step [N]
    kTick,     // tick MS
    kMute,     // mute on | mute off
    kDelay,    // delay MS
    kDrop,     // drop P
    kCorrupt,  // corrupt P
    kNoise,    // noise N
    kHangUp,   // hangup [S]
    kFaultsOff,
    kRider,   // rider uniform | rider physio [KEY=VALUE]...
    kExpect,  // expect station P within D | expect no station P for D | ... (Expectation.h)
    kOn,      // on measurement COMMAND | on station P COMMAND (Trigger.h)
    kLine,    // line off | line check | line strict
    kPace,    // pace on | pace off
    kStatus,
};

// The ranges of the values, both ends included.
inline constexpr std::int32_t kHeartRateMax = 300;  // bpm
inline constexpr std::int32_t kCadenceMax = 200;    // r/min
inline constexpr std::int32_t kPressureMax = 300;   // mmHg, systolic and diastolic
inline constexpr std::int32_t kStepMax = 1'000'000;
inline constexpr std::int32_t kTickMsMin = 1;
// An hour: a clock paused for longer is `pause`.
inline constexpr std::int32_t kTickMsMax = 3'600'000;
inline constexpr std::int32_t kDelayMsMax = 60'000;
inline constexpr std::int32_t kPercentMax = 100;  // drop, corrupt
inline constexpr std::int32_t kNoiseMax = 65'536;
inline constexpr std::int32_t kHangUpSecondsMax = 3'600;
// What `step` and `hangup` take when no value is given.
inline constexpr std::int32_t kStepDefault = 1;
inline constexpr std::int32_t kHangUpSecondsDefault = 1;

// How a pinnable value is set: to a number, back to the simulator's own course, or (blood
// pressure only) to a failed measurement.
enum class PinMode { kValue, kAuto, kNone };

// A command as the parser gives it. Fields a verb does not use stay at their defaults, so two
// commands that do the same compare equal; a default value (`step`, `hangup`) is filled in.
struct ControlCommand {
    ControlVerb verb = ControlVerb::kStatus;
    PinMode pin = PinMode::kValue;  // hr, cadence, bp
    // hr, cadence, step, tick, delay, drop, corrupt, noise, hangup; mute, pace: 1 on, 0 off;
    // line: its LineMode; bp: systolic
    std::int32_t value = 0;
    std::int32_t diastolic = 0;                             // bp
    std::optional<PhysioProfile> physio = std::nullopt;     // rider: none is the uniform draws
    std::optional<Expectation> expectation = std::nullopt;  // expect
    std::optional<Trigger> trigger = std::nullopt;          // on
    bool operator==(const ControlCommand&) const = default;
};

// One line of the language: nothing (blank or only a comment), a command, or an error that
// names the command and its allowed form.
struct ControlLine {
    std::optional<ControlCommand> command;
    // Without the "error: " prefix; printable ASCII whatever bytes the line held.
    std::string error;
    // The command as given: the line without its comment and surrounding blanks.
    std::string text;
};

// One line, without its LF; a trailing CR is dropped. Words are separated by spaces and tabs and
// are case-sensitive; `#` starts a comment; numbers are plain decimal digits.
ControlLine ParseControlLine(std::string_view line);

// The canonical text of a command the parser can give; parsing it gives the same command back.
std::string FormatControlCommand(const ControlCommand& command);
