#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A command of the station as a test may expect it: its letter, case and all, and optionally a
// condition on the number the dialect reads behind it.
struct CommandPattern {
    enum class Condition { kAny, kEqual, kBelow, kAtMost, kAbove, kAtLeast, kBetween };

    char letter = 0;
    Condition condition = Condition::kAny;
    std::int64_t low = 0;   // the number of every condition; the range's lower end
    std::int64_t high = 0;  // the range's upper end (kBetween)

    // `argument` is none for a command that carries no number; only kAny matches it then.
    bool Matches(char commandLetter, std::optional<std::int32_t> argument) const;
    bool operator==(const CommandPattern&) const = default;
};

// A span of simulated time (ticks, which follow pause and `step`) or of the wall clock.
struct ExpectDuration {
    enum class Clock { kTicks, kWallMs };

    Clock clock = Clock::kTicks;
    std::uint64_t amount = 0;  // ticks or milliseconds
    // The word it was read from (`1:30` for 90 ticks), for reasons; empty when it was not read.
    // Not part of what it means: `1:30` and `90` are equal.
    std::string written = {};
    bool operator==(const ExpectDuration& other) const {
        return clock == other.clock && amount == other.amount;
    }
};

struct Expectation {
    enum class Kind {
        kWithin,       // station P within D
        kNoneFor,      // no station P for D
        kEvery,        // station P every D, or station P every D for T
        kReopen,       // reopen within D
        kApart,        // station P at least D apart
        kLineMatches,  // line matches: the station's bytes all come at the ergometer's settings
    };

    Kind kind = Kind::kWithin;
    CommandPattern pattern;   // all but kReopen and kLineMatches
    ExpectDuration duration;  // all but kLineMatches
    // T of an `every ... for T`: it passes once T has gone by since it was set; none: it waits
    // for the end of the run.
    std::optional<ExpectDuration> span = std::nullopt;
    bool operator==(const Expectation&) const = default;
};

// The longest durations: a wall-clock span a timer can wait for, a simulated one that no tick
// count of a run overflows.
inline constexpr std::uint64_t kExpectWallMsMax = 86'400'000;
inline constexpr std::uint64_t kExpectTicksMax = 100'000'000;

struct ParsedExpectation {
    std::optional<Expectation> expectation;
    std::string error;  // empty when the words fit
};

// The words after `expect`.
ParsedExpectation ParseExpectation(std::string_view words);

struct ParsedPattern {
    std::optional<CommandPattern> pattern;
    std::string error;
};
// A pattern alone: `W`, `W0`, `W<50`, `W<=50`, `W>200`, `W>=200`, `W100-200`.
ParsedPattern ParsePattern(std::string_view word);

struct ParsedDuration {
    std::optional<ExpectDuration> duration;
    std::string error;
};
// A duration alone: simulated as `at` reads it (`30`, `1:30`, `1:00:00`) or wall-clock with its
// unit (`500ms`, `30s`); above 0.
ParsedDuration ParseDuration(std::string_view word);

// The canonical words after `expect`; parsing them gives the same expectation back.
// FormatDuration gives the canonical word; WrittenDuration the word as it was read, and the
// clock it counts on ("1:30 (simulated)", "500ms (wall clock)").
std::string FormatExpectation(const Expectation& expectation);
std::string FormatPattern(const CommandPattern& pattern);
std::string FormatDuration(const ExpectDuration& duration);
std::string WrittenDuration(const ExpectDuration& duration);

// The allowed form, for error messages.
std::string ExpectForm();
