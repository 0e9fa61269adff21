// The words of an expectation: the command pattern, the duration, and the whole sentence.
#include <gtest/gtest.h>

#include <string>

#include "control/Expectation.h"

namespace {

using Condition = CommandPattern::Condition;
using Clock = ExpectDuration::Clock;

// These endings are compared as part of whole messages, so a change to the parser's wording has to
// be made here too.
const std::string kConditionForm = " (expected N, <N, <=N, >N, >=N or N-M)";
// Case counts: S and s are two different commands, while a small w is unknown.
const std::string kLetters = " (letters: W L A S s B D H O U F I X M)";
const std::string kDurationForm =
    " (expected ticks, M:SS or H:MM:SS, or 1ms to 86400000ms, 1s to 86400s of the wall clock)";

// A bare letter accepts any argument and is not the same as W0, which asks for zero. Leading zeros
// do not matter, so W000 equals W0, and 2147483647 is the largest number taken.
TEST(ExpectationWords, PatternForms) {
    const struct {
        std::string word;
        // Letter, condition and two numbers. The second number is the upper end of kBetween and
        // stays 0 for the other conditions; with kAny both are 0.
        CommandPattern pattern;
    } cases[] = {
        {"W", {'W', Condition::kAny, 0, 0}},
        {"s", {'s', Condition::kAny, 0, 0}},
        {"S", {'S', Condition::kAny, 0, 0}},
        {"W0", {'W', Condition::kEqual, 0, 0}},
        {"W000", {'W', Condition::kEqual, 0, 0}},
        {"W150", {'W', Condition::kEqual, 150, 0}},
        {"W<50", {'W', Condition::kBelow, 50, 0}},
        {"W<=50", {'W', Condition::kAtMost, 50, 0}},
        {"W>200", {'W', Condition::kAbove, 200, 0}},
        {"X>=150", {'X', Condition::kAtLeast, 150, 0}},
        {"W100-200", {'W', Condition::kBetween, 100, 200}},
        {"W7-7", {'W', Condition::kBetween, 7, 7}},
        {"W2147483647", {'W', Condition::kEqual, 2147483647, 0}},
    };
    for (const auto& c : cases) {
        const ParsedPattern parsed = ParsePattern(c.word);
        // ASSERT and not EXPECT, because the next check reads the optional, which must not be done
        // when it is empty.
        ASSERT_TRUE(parsed.pattern) << c.word << ": " << parsed.error;
        EXPECT_EQ(*parsed.pattern, c.pattern) << c.word;
        EXPECT_EQ(parsed.error, "") << c.word;
    }
}

// The letter is checked first and the message then quotes the whole word; after a good letter only
// the condition behind it is quoted. 2147483648 is one more than a 32-bit number holds. W200-100
// is well formed but runs backwards, so it has a message of its own.
TEST(ExpectationWords, PatternErrors) {
    const struct {
        // The byte \x80 is expected in its escaped form, as four plain characters, so the message
        // stays readable text.
        std::string word;
        std::string error;
    } cases[] = {
        {"Q", "unknown command letter in 'Q'" + kLetters},
        {"w", "unknown command letter in 'w'" + kLetters},
        {"1", "unknown command letter in '1'" + kLetters},
        {"\x80W", "unknown command letter in '\\x80W'" + kLetters},
        {"Wx", "bad condition 'x'" + kConditionForm},
        {"W>", "bad condition '>'" + kConditionForm},
        {"W<=", "bad condition '<='" + kConditionForm},
        {"W=5", "bad condition '=5'" + kConditionForm},
        {"W>-5", "bad condition '>-5'" + kConditionForm},
        {"W-5", "bad condition '-5'" + kConditionForm},
        {"W5-", "bad condition '5-'" + kConditionForm},
        {"W1-2-3", "bad condition '1-2-3'" + kConditionForm},
        {"W2147483648", "bad condition '2147483648'" + kConditionForm},
        {"W>=1.5", "bad condition '>=1.5'" + kConditionForm},
        {"W200-100", "range '200-100' ends below its start"},
    };
    for (const auto& c : cases) {
        const ParsedPattern parsed = ParsePattern(c.word);
        // An error must come without a pattern, so callers can tell the two outcomes apart by the
        // optional alone.
        EXPECT_FALSE(parsed.pattern) << c.word;
        EXPECT_EQ(parsed.error, c.error) << c.word;
    }
}

TEST(ExpectationWords, PatternMatchesLetterAndNumberAsTheDialectReadsIt) {
    // Reads the result without a check, so each pattern in the table has to be a valid one.
    const auto pattern = [](const std::string& word) { return *ParsePattern(word).pattern; };
    const struct {
        std::string pattern;
        char letter;
        // Empty when the command came without a number. Only a bare letter matches then: W0 does
        // not take a W without an argument as zero.
        std::optional<std::int32_t> argument;
        // The cases sit on both sides of each limit: W<50 takes 49 but not 50, and W100-200
        // includes both 100 and 200. An argument may be negative although a pattern cannot be, so
        // -3 is below 50.
        bool matches;
    } cases[] = {
        {"W", 'W', 150, true},           {"W", 'W', std::nullopt, true},
        {"W", 'B', std::nullopt, false}, {"S", 's', std::nullopt, false},
        {"s", 's', std::nullopt, true},  {"W0", 'W', 0, true},
        {"W0", 'W', 1, false},           {"W0", 'W', std::nullopt, false},
        {"W<50", 'W', 49, true},         {"W<50", 'W', 50, false},
        {"W<50", 'W', -3, true},         {"W<=50", 'W', 50, true},
        {"W<=50", 'W', 51, false},       {"W>200", 'W', 201, true},
        {"W>200", 'W', 200, false},      {"X>=150", 'X', 150, true},
        {"X>=150", 'X', 149, false},     {"W100-200", 'W', 99, false},
        {"W100-200", 'W', 100, true},    {"W100-200", 'W', 200, true},
        {"W100-200", 'W', 201, false},   {"W2147483647", 'W', 2147483647, true},
    };
    for (const auto& c : cases) {
        // The -1 is only printed when a check fails, to stand for a missing argument; it plays no
        // part in the match.
        EXPECT_EQ(pattern(c.pattern).Matches(c.letter, c.argument), c.matches)
            << c.pattern << " against " << c.letter << (c.argument ? *c.argument : -1);
    }
}

// A number without a unit and the forms with colons count ticks, 60 to the minute: 1:30 gives 90
// and 1:00:00 gives 3600. The units ms and s choose the wall clock, which is kept in milliseconds,
// so 30s gives 30000.
TEST(ExpectationWords, DurationForms) {
    const struct {
        std::string word;
        // Built from the clock and the amount alone. The parsed value also remembers how it was
        // written, as the check of WrittenDuration shows, but that does not count when two
        // durations are compared.
        ExpectDuration duration;
    } cases[] = {
        {"1", {Clock::kTicks, 1}},
        {"30", {Clock::kTicks, 30}},
        {"0030", {Clock::kTicks, 30}},
        {"1:30", {Clock::kTicks, 90}},
        {"0:01", {Clock::kTicks, 1}},
        {"1:00:00", {Clock::kTicks, 3600}},
        {"100000000", {Clock::kTicks, 100'000'000}},
        {"1ms", {Clock::kWallMs, 1}},
        {"500ms", {Clock::kWallMs, 500}},
        {"86400000ms", {Clock::kWallMs, 86'400'000}},
        {"1s", {Clock::kWallMs, 1000}},
        {"30s", {Clock::kWallMs, 30'000}},
        {"86400s", {Clock::kWallMs, 86'400'000}},
    };
    for (const auto& c : cases) {
        const ParsedDuration parsed = ParseDuration(c.word);
        ASSERT_TRUE(parsed.duration) << c.word << ": " << parsed.error;
        EXPECT_EQ(*parsed.duration, c.duration) << c.word;
        // Reasons echo it as it was written, with its clock.
        EXPECT_EQ(WrittenDuration(*parsed.duration),
                  c.word + (c.duration.clock == Clock::kTicks ? " (simulated)" : " (wall clock)"));
    }
}

// Zero is refused in every form, seconds after a colon need two digits and stay below 60, and
// units are in small letters and cannot follow a colon form. 86400001ms and 86401s are each one
// over the limit that the general message names.
TEST(ExpectationWords, DurationErrors) {
    const struct {
        std::string word;
        // Too many ticks has a message of its own, but only while the number can be read:
        // 100000001 gets it, the far longer row of nines is simply a bad duration.
        std::string error;
    } cases[] = {
        {"0", "bad duration '0'" + kDurationForm},
        {"0:00", "bad duration '0:00'" + kDurationForm},
        {"0ms", "bad duration '0ms'" + kDurationForm},
        {"0s", "bad duration '0s'" + kDurationForm},
        {"ms", "bad duration 'ms'" + kDurationForm},
        {"s", "bad duration 's'" + kDurationForm},
        {"5m", "bad duration '5m'" + kDurationForm},
        {"1.5s", "bad duration '1.5s'" + kDurationForm},
        {"-5", "bad duration '-5'" + kDurationForm},
        {"1:5", "bad duration '1:5'" + kDurationForm},
        {"1:60", "bad duration '1:60'" + kDurationForm},
        {"1:00:00:00", "bad duration '1:00:00:00'" + kDurationForm},
        {"1:30s", "bad duration '1:30s'" + kDurationForm},
        {"86400001ms", "bad duration '86400001ms'" + kDurationForm},
        {"86401s", "bad duration '86401s'" + kDurationForm},
        {"5S", "bad duration '5S'" + kDurationForm},
        {"100000001", "duration '100000001' is longer than 100000000 ticks"},
        {"99999999999999999999999", "bad duration '99999999999999999999999'" + kDurationForm},
    };
    for (const auto& c : cases) {
        const ParsedDuration parsed = ParseDuration(c.word);
        EXPECT_FALSE(parsed.duration) << c.word;
        EXPECT_EQ(parsed.error, c.error) << c.word;
    }
}

// Each sentence is parsed, compared, written out again and parsed once more, so both directions
// are held to the same meaning.
TEST(ExpectationWords, SentencesAndTheirCanonicalWords) {
    using Kind = Expectation::Kind;
    const struct {
        std::string words;
        // Kind, pattern and duration, then for some kEvery sentences a second duration from "for",
        // which may use the other clock, as in "every 2s for 30". A reopen has no command, so its
        // pattern stays at its defaults.
        Expectation expectation;
        // Runs of blanks and tabs shrink to one space, and ticks are written as a plain number:
        // "within 1:30" comes back as "within 90".
        std::string canonical;
    } cases[] = {
        {"station H within 30s",
         {Kind::kWithin, {'H', Condition::kAny, 0, 0}, {Clock::kWallMs, 30'000}},
         "station H within 30s"},
        {"station W0 within 1:30",
         {Kind::kWithin, {'W', Condition::kEqual, 0, 0}, {Clock::kTicks, 90}},
         "station W0 within 90"},
        {"no station W>200 for 500ms",
         {Kind::kNoneFor, {'W', Condition::kAbove, 200, 0}, {Clock::kWallMs, 500}},
         "no station W>200 for 500ms"},
        {"station\tH  every   5",
         {Kind::kEvery, {'H', Condition::kAny, 0, 0}, {Clock::kTicks, 5}},
         "station H every 5"},
        {"reopen within 5s", {Kind::kReopen, {}, {Clock::kWallMs, 5000}}, "reopen within 5s"},
        {"station X100-150 every 2500ms",
         {Kind::kEvery, {'X', Condition::kBetween, 100, 150}, {Clock::kWallMs, 2500}},
         "station X100-150 every 2500ms"},
        {"station H every 5 for 1:00",
         {Kind::kEvery,
          {'H', Condition::kAny, 0, 0},
          {Clock::kTicks, 5},
          ExpectDuration{Clock::kTicks, 60}},
         "station H every 5 for 60"},
        {"station H  every 2s\tfor 30",
         {Kind::kEvery,
          {'H', Condition::kAny, 0, 0},
          {Clock::kWallMs, 2000},
          ExpectDuration{Clock::kTicks, 30}},
         "station H every 2s for 30"},
        {"station O at least 1s apart",
         {Kind::kApart, {'O', Condition::kAny, 0, 0}, {Clock::kWallMs, 1000}},
         "station O at least 1s apart"},
        {"station W>=100 at  least 0:03 apart",
         {Kind::kApart, {'W', Condition::kAtLeast, 100, 0}, {Clock::kTicks, 3}},
         "station W>=100 at least 3 apart"},
    };
    for (const auto& c : cases) {
        const ParsedExpectation parsed = ParseExpectation(c.words);
        ASSERT_TRUE(parsed.expectation) << c.words << ": " << parsed.error;
        EXPECT_EQ(*parsed.expectation, c.expectation) << c.words;
        EXPECT_EQ(FormatExpectation(*parsed.expectation), c.canonical) << c.words;
        // Closes the circle: "station W0 within 90" must mean the same as the "1:30" it came from,
        // or writing an expectation down would change it.
        EXPECT_EQ(*ParseExpectation(c.canonical).expectation, c.expectation) << c.canonical;
    }
}

// A sentence of the wrong shape gets the general form, while one of the right shape with a bad
// word gets the message for that word. Hence "station H every for 10" complains of the duration
// 'for': whatever follows "every" is read as one.
TEST(ExpectationWords, SentenceErrors) {
    // Taken from ExpectForm, so a new kind of sentence changes the expected text here without an
    // edit.
    const std::string form = "expected " + ExpectForm();
    const struct {
        // "for" alone belongs to "no station", and otherwise only follows "every"; words left over
        // at the end are refused, and keywords are in small letters, so "Station" fails.
        std::string words;
        std::string error;
    } cases[] = {
        {"", form},
        {"station", form},
        {"station H", form},
        {"station H within", form},
        {"station H during 5", form},
        {"station H within 5 more", form},
        {"station H for 5", form},
        {"no station H within 5", form},
        {"no station H every 5", form},
        {"no H for 5", form},
        {"no", form},
        {"reopen", form},
        {"reopen for 5", form},
        {"reopen station H within 5", form},
        {"Station H within 5", form},
        {"station Q within 5", "unknown command letter in 'Q'" + kLetters},
        {"station W>x within 5", "bad condition '>x'" + kConditionForm},
        {"station H every 0", "bad duration '0'" + kDurationForm},
        {"reopen within 5min", "bad duration '5min'" + kDurationForm},
        {"station H every 5 for", form},
        {"station H every 5 during 10", form},
        {"station H every 5 for 10 more", form},
        {"station H every for 10", "bad duration 'for'" + kDurationForm},
        {"station H every 5 for 0", "bad duration '0'" + kDurationForm},
        {"no station H for 5 for 10", form},
        {"station O at least 1s", form},
        {"station O at most 1s apart", form},
        {"station O at least apart", "bad duration 'apart'" + kDurationForm},
        {"station O at least 1s apart now", form},
        {"station O at", form},
        {"station O at least 0 apart", "bad duration '0'" + kDurationForm},
    };
    for (const auto& c : cases) {
        const ParsedExpectation parsed = ParseExpectation(c.words);
        // No expectation may come back with an error, not even when only the last word of the
        // sentence is bad.
        EXPECT_FALSE(parsed.expectation) << c.words;
        EXPECT_EQ(parsed.error, c.error) << c.words;
    }
}

}  // namespace
