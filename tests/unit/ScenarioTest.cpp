/*
 * Checks the way from the text of a scenario to commands handed out at their tick. ParseScenario
 * turns the text into lines, each with an optional tick, a command, its own text and its line
 * number, or gives one error and no lines. CScenarioTimeline takes the parsed lines and gives out
 * the timed ones through NextDue, each once, as the tick count passed in grows. Untimed lines stay
 * with the caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "control/Expectations.h"
#include "control/Scenario.h"

namespace {

using namespace std::string_literals;

const std::string kFile = "climb.scn";
// The message for every fault in the time, and also for a time with no command after it.
const std::string kAtForm = "at: expected at T COMMAND (T a tick count, M:SS or H:MM:SS)";

ControlCommand Value(ControlVerb verb, std::int32_t value) {
    return {.verb = verb, .value = value};
}

TEST(Scenario, TimedAndUntimedLinesInFileOrder) {
    const ParsedScenario parsed = ParseScenario(
        "# warm-up\n"
        "mount\r\n"
        "\n"
        "at 30 hr 130   # climbing\n"
        "  at\t1:30\tbp 210/105\r\n"
        "at 0 measure\n"
        "at 2:00 step\n"
        "at 1:00:00 quit\n"
        "hr auto",
        kFile);
    ASSERT_EQ(parsed.error, "");
    const std::vector<ScenarioLine> expected = {
        {std::nullopt, {.verb = ControlVerb::kMount}, "mount", 2},
        {30, Value(ControlVerb::kHeartRate, 130), "hr 130", 4},
        {90,
         {.verb = ControlVerb::kBloodPressure, .value = 210, .diastolic = 105},
         "bp 210/105",
         5},
        {0, {.verb = ControlVerb::kMeasure}, "measure", 6},
        {120, Value(ControlVerb::kStep, 1), "step", 7},
        {3600, {.verb = ControlVerb::kQuit}, "quit", 8},
        {std::nullopt, {.verb = ControlVerb::kHeartRate, .pin = PinMode::kAuto}, "hr auto", 9},
    };
    EXPECT_EQ(parsed.lines, expected);
}

// Blank lines and comments are no error; they simply yield nothing.
TEST(Scenario, EmptyFilesHaveNoLines) {
    for (const std::string content : {"", "\n\n", "# only a comment\r\n   \n\t# another"}) {
        const ParsedScenario parsed = ParseScenario(content, kFile);
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(parsed.lines.empty());
    }
}

TEST(Scenario, TimesAsTickCountsMinutesAndHours) {
    // The largest tick in each form: 307445734561825860 minutes are 18446744073709551600 ticks,
    // and 15 more reach the limit of 64 bits. The error cases use one tick more, which must be
    // refused and not wrap round to 0. Minutes may pass 59 only when no hours are given, so 90:00
    // is 5400.
    constexpr std::uint64_t kLatest = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::string time;
        std::uint64_t tick;
    } cases[] = {
        {"0", 0},
        {"30", 30},
        {"0030", 30},
        {"0:00", 0},
        {"0:59", 59},
        {"1:30", 90},
        {"90:00", 5'400},
        {"1:00:00", 3'600},
        {"10:59:59", 39'599},
        {"18446744073709551615", kLatest},
        {"307445734561825860:15", kLatest},
        {"5124095576030431:00:15", kLatest},
    };
    for (const auto& c : cases) {
        const ParsedScenario parsed = ParseScenario("at " + c.time + " measure", kFile);
        ASSERT_EQ(parsed.error, "") << c.time;
        ASSERT_EQ(parsed.lines.size(), 1u);
        EXPECT_EQ(parsed.lines[0].atTick, c.tick) << c.time;
    }
}

TEST(Scenario, ErrorsGiveFileLineAndReason) {
    const std::string hr = "hr: expected hr N (0 to 300) or hr auto";
    // One CR before the LF belongs to the line end; a second one stays in the command and spoils
    // it. The case with a NUL is written as a string literal with its length, or its content would
    // end at the NUL.
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        // The time: missing, not a time, out of range.
        {"at", "climb.scn:1: " + kAtForm},
        {"at # no time", "climb.scn:1: " + kAtForm},
        {"at x quit", "climb.scn:1: " + kAtForm},
        {"at -1 quit", "climb.scn:1: " + kAtForm},
        {"at +1 quit", "climb.scn:1: " + kAtForm},
        {"at 1.5 quit", "climb.scn:1: " + kAtForm},
        {"at 1:5 quit", "climb.scn:1: " + kAtForm},
        {"at 1:60 quit", "climb.scn:1: " + kAtForm},
        {"at 1:005 quit", "climb.scn:1: " + kAtForm},
        {"at 1: quit", "climb.scn:1: " + kAtForm},
        {"at :30 quit", "climb.scn:1: " + kAtForm},
        {"at 1::30 quit", "climb.scn:1: " + kAtForm},
        {"at 0:90:00 quit", "climb.scn:1: " + kAtForm},
        {"at 1:00:00:00 quit", "climb.scn:1: " + kAtForm},
        {"at 18446744073709551616 quit", "climb.scn:1: " + kAtForm},
        {"at 307445734561825860:16 quit", "climb.scn:1: " + kAtForm},
        {"at 99999999999999999999:00 quit", "climb.scn:1: " + kAtForm},
        // A time without a command.
        {"at 5", "climb.scn:1: " + kAtForm},
        {"at 5   # nothing to do\r", "climb.scn:1: " + kAtForm},
        // A bad command, with or without a time, on its own line.
        {"mount\n\nat 5 hr 301\n", "climb.scn:3: " + hr},
        {"mount\r\nhr 301\r\n", "climb.scn:2: " + hr},
        {"at 5 hr 130\r\r\n", "climb.scn:1: " + hr},
        {"at 5 at 6 quit", "climb.scn:1: unknown command 'at'"},
        {"At 5 quit", "climb.scn:1: unknown command 'At'"},
        {"quit\n\xFF\xFE\0\n"s, "climb.scn:2: unknown command '\\xFF\\xFE\\x00'"},
        // Only the first error counts.
        {"quit\nxyz\nabc\n", "climb.scn:2: unknown command 'xyz'"},
    };
    for (const auto& c : cases) {
        const ParsedScenario parsed = ParseScenario(c.content, kFile);
        // Only the beginning is compared, as the message may go on after the part given here.
        EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error) << c.content;
        // One bad line discards the whole file, good lines before it included, so half a scenario
        // is never run.
        EXPECT_TRUE(parsed.lines.empty()) << c.content;
    }
}

// The bound holds for each moment by itself: the untimed lines form one group and each tick
// another. Untimed lines and tick 0 are therefore counted apart, while 5 and 0:05 are the same
// tick and share one bound.
TEST(Scenario, ExpectationsSetAtOnceAreBounded) {
    const std::size_t bound = CExpectations::kMaxWaiting;
    std::string expect;
    for (std::size_t i = 0; i < bound; ++i) {
        expect += "expect station H within 5\n";
    }
    std::string atFive;
    for (std::size_t i = 0; i < bound; ++i) {
        atFive += "at 5 expect station H within 5\n";
    }
    // The error names the first line over the bound, which is line bound + 1, as every line before
    // it is an expectation that counts.
    const std::string over = "climb.scn:" + std::to_string(bound + 1) + ": more than " +
                             std::to_string(bound) + " expectations set at once";
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {expect, ""},
        {expect + atFive, ""},
        {expect + "at 0 expect station H within 5\n", ""},
        {expect + "expect station H within 5\n", over},
        {atFive + "at 0:05 expect station H within 5\n", over},
    };
    for (const auto& c : cases) {
        // The size stands in for the content in a failure message, because the content runs to
        // hundreds of lines or more.
        EXPECT_EQ(ParseScenario(c.content, kFile).error, c.error) << c.content.size();
    }
}

// Asks until NextDue gives null. Each line handed out is used up, so asking again for the same
// tick gives nothing new.
std::vector<int> DueLines(CScenarioTimeline& timeline, std::uint64_t tickCount) {
    std::vector<int> lines;
    while (const ScenarioLine* line = timeline.NextDue(tickCount)) {
        lines.push_back(line->line);
    }
    return lines;
}

const std::string kOutOfOrder =
    "at 20 hr 1\n"     // 1
    "at 10 hr 2\n"     // 2
    "mount\n"          // 3: before the port opens, never on the timeline
    "at 10 hr 3\n"     // 4
    "at 0 measure\n"   // 5
    "at 0:20 hr 5\n";  // 6

TEST(ScenarioTimeline, LinesComeWhenTheirTickIsReachedInFileOrder) {
    const ParsedScenario parsed = ParseScenario(kOutOfOrder, kFile);
    ASSERT_EQ(parsed.error, "");
    CScenarioTimeline timeline(parsed.lines);
    EXPECT_EQ(DueLines(timeline, 0), (std::vector<int>{5}));
    for (std::uint64_t tick = 1; tick < 10; ++tick) {
        EXPECT_EQ(DueLines(timeline, tick), std::vector<int>{}) << tick;
    }
    EXPECT_EQ(DueLines(timeline, 10), (std::vector<int>{2, 4}));
    for (std::uint64_t tick = 11; tick < 20; ++tick) {
        EXPECT_EQ(DueLines(timeline, tick), std::vector<int>{}) << tick;
    }
    const ScenarioLine* first = timeline.NextDue(20);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DueLines(timeline, 20), (std::vector<int>{6}));
    EXPECT_EQ(first->text, "hr 1");  // still valid after the others were handed out
    EXPECT_EQ(DueLines(timeline, 21), std::vector<int>{});
    // Even the largest tick brings nothing more: the timed lines are used up and the untimed mount
    // never appears.
    EXPECT_EQ(DueLines(timeline, std::numeric_limits<std::uint64_t>::max()), std::vector<int>{});
}

// Tick 15 is the first one asked for, so the lines of ticks 0 and 10 come together, the earlier
// tick first although it stands last of the three in the file. Tick 25 then gives the two lines of
// tick 20.
TEST(ScenarioTimeline, TicksAskedLateGiveEveryDueLineByTimeThenFileOrder) {
    const ParsedScenario parsed = ParseScenario(kOutOfOrder, kFile);
    ASSERT_EQ(parsed.error, "");
    CScenarioTimeline timeline(parsed.lines);
    EXPECT_EQ(DueLines(timeline, 15), (std::vector<int>{5, 2, 4}));
    EXPECT_EQ(DueLines(timeline, 25), (std::vector<int>{1, 6}));
}

// With no timed line at all the timeline is empty from the start, and any tick gives nothing.
TEST(ScenarioTimeline, UntimedLinesAreLeftToTheCaller) {
    const ParsedScenario parsed = ParseScenario("mount\nhr 130\n", kFile);
    ASSERT_EQ(parsed.error, "");
    CScenarioTimeline timeline(parsed.lines);
    EXPECT_EQ(DueLines(timeline, 0), std::vector<int>{});
    EXPECT_EQ(DueLines(timeline, std::numeric_limits<std::uint64_t>::max()), std::vector<int>{});
}

}  // namespace
