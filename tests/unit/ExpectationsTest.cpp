// Expectations judged on the tick count and on a wall clock that moves only when told.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/Expectations.h"
#include "support/ManualTimer.h"

namespace {

// One thing done to the tracker in a test, written as data so that a table row can list a whole
// course of events. The kind decides which other fields count: amount for ticks and milliseconds,
// letter and argument for a command, none of them for the rest. The small builders below fill it
// in, and ExpectationsTest::Run turns it into calls on the tracker.
struct Step {
    enum class Kind { kTicks, kWaitMs, kCommand, kOpened, kClosed, kWrongLine, kEnd };
    Kind kind;
    std::uint64_t amount = 0;
    char letter = 0;
    std::optional<std::int32_t> argument = std::nullopt;
};

// Stands for n single ticks, not one jump of n: Run reports each of them in turn, so an
// expectation can settle in the middle of the step.
Step Ticks(std::uint64_t n) { return {Step::Kind::kTicks, n}; }
Step Wait(std::uint64_t ms) { return {Step::Kind::kWaitMs, ms}; }
// Without an argument the command is the bare letter, which is not the same as an argument of 0:
// Cmd('H') carries nullopt, Cmd('W', 0) carries 0. The literal 0 only fills the place of amount,
// as the fields are given by position.
Step Cmd(char letter, std::optional<std::int32_t> argument = std::nullopt) {
    return {Step::Kind::kCommand, 0, letter, argument};
}
Step Opened() { return {Step::Kind::kOpened}; }
Step Closed() { return {Step::Kind::kClosed}; }
// Bytes came at 9600 8N2 on a 2400 8N1 line.
Step WrongLine() { return {Step::Kind::kWrongLine}; }
Step End() { return {Step::Kind::kEnd}; }

// Not zero, so that an absolute tick in a reason cannot be mistaken for a count since the start:
// two ticks after setting reads "tick 12". Changing it changes the tick numbers in the expected
// reasons.
constexpr std::uint64_t kStartTick = 10;
// Expected texts never show this value, since they give wall time from the moment the expectation
// was set.
constexpr std::uint64_t kStartMs = 1000;

class ExpectationsTest : public ::testing::Test {
protected:
    // Parses the words and adds the result at the current tick, with the words themselves as its
    // label. A parse error ends only this helper, as ASSERT_TRUE returns from the function it
    // stands in; the test is marked failed but goes on.
    void Set(const std::string& words) {
        const ParsedExpectation parsed = ParseExpectation(words);
        ASSERT_TRUE(parsed.expectation) << parsed.error;
        expectations->Add(*parsed.expectation, words, {"scenario", "s.trv:3"}, tick);
    }
    // Every event is passed on with the fixture's own tick, so the tracker and the test agree on
    // the simulated time. A wait moves only the wall clock, and ticks move only the tick count,
    // which lets a case show that the other clock is ignored.
    void Run(const Step& step) {
        switch (step.kind) {
            case Step::Kind::kTicks:
                for (std::uint64_t i = 0; i < step.amount; ++i) {
                    // Counted up before the call, so the first tick told after the start is 11,
                    // and none is skipped.
                    expectations->Ticked(++tick);
                }
                break;
            case Step::Kind::kWaitMs:
                // Advance also runs the timer tasks that come due, so a wall clock deadline can
                // settle here with no command after it. Tests that want a late timer add to
                // timer.now instead.
                timer.Advance(step.amount);
                break;
            case Step::Kind::kCommand:
                expectations->CommandTaken(step.letter, step.argument, tick);
                break;
            case Step::Kind::kOpened:
                expectations->StationOpened(tick);
                break;
            case Step::Kind::kClosed:
                expectations->StationClosed(tick);
                break;
            case Step::Kind::kWrongLine:
                // The settings go in as what the station sent, then what the ergometer's line is;
                // the expected reason names them in that order.
                expectations->WrongLine("9600 8N2", "2400 8N1", tick);
                break;
            case Step::Kind::kEnd:
                expectations->RunEnded(tick);
                break;
        }
    }

    ManualTimer timer{kStartMs};
    std::uint64_t tick = kStartTick;
    // Filled by the tracker's callback, in the order in which outcomes are told.
    std::vector<ExpectationOutcome> outcomes;
    // Afresh for each case of a table: it remembers the commands before an expectation.
    void Restart() {
        outcomes.clear();
        tick = kStartTick;
        // Replaces the old tracker with a new one. The timer is not set back, so the wall clock
        // runs on from case to case; this does no harm because elapsed times count from the
        // setting.
        expectations.emplace(timer, [this](const ExpectationOutcome& o) { outcomes.push_back(o); });
    }
    // Held in an optional so that Restart can build it anew in place. It is declared after the
    // timer and the outcomes because it is built with the one and its callback writes to the
    // other: members are destroyed in reverse order, so the tracker goes first.
    std::optional<CExpectations> expectations{
        std::in_place, timer, [this](const ExpectationOutcome& o) { outcomes.push_back(o); }};
};

// Runs each row step by step and checks the number of outcomes after each one, so settling too
// early fails as surely as settling too late. For example, "station W>=150 within 5" is set at
// tick 10 and may be met up to and including tick 15. W100 at tick 12 does not match, and Ticks(4)
// brings tick 16, so it fails at step 2 and the W150 after it comes too late.
TEST_F(ExpectationsTest, EachExpectationPassesAndFailsOnItsClock) {
    // The tail of a reason when no command with that letter was seen, matching or not. Where
    // others with the letter came, the reason counts them and names the last instead.
    const std::string noH = "; no H came at all";
    const struct {
        std::string words;
        std::vector<Step> steps;
        // Counted from zero and smaller than the number of steps, or the loop below would end
        // without an outcome to look at. In "station H every 5 for 10" it is 5: the span ends at
        // tick 20, but the pass is told only at tick 21, once that tick is past.
        std::size_t settledAt;  // the step after which the outcome is known
        bool passed;
        // Empty for a pass. A gap in an "every" reason includes the one from the setting to the
        // first match: set at tick 10 with an H at 13, the longest gap before is 3 ticks, and the
        // next H is overdue at tick 19.
        std::string reason;
        // Wall time from setting to settling, also for an expectation judged on ticks: the second
        // row waits 99 s within its 5 ticks, passes, and still reports 99'000.
        std::uint64_t elapsedMs;
    } cases[] = {
        // within, simulated: D is inclusive, and waiting on the wall clock does not count.
        {"station H within 5", {Ticks(4), Cmd('H')}, 1, true, "", 0},
        {"station H within 5", {Ticks(5), Wait(99'000), Cmd('H')}, 2, true, "", 99'000},
        {"station H within 5",
         {Ticks(5), Ticks(1), Cmd('H')},
         1,
         false,
         "nothing matching H came within 5 (simulated)" + noH,
         0},
        {"station W>=150 within 5",
         {Ticks(2), Cmd('W', 100), Ticks(4), Cmd('W', 150)},
         2,
         false,
         "nothing matching W>=150 came within 5 (simulated); 1 other W came, the last W100 at "
         "tick 12, 0.000 s wall time after it was set",
         0},
        {"station W0 within 5", {Cmd('B'), Cmd('W', 10), Cmd('W', 0)}, 2, true, "", 0},
        {"station H within 5",
         {Ticks(2), Wait(300), End()},
         2,
         false,
         "the run ended first, at tick 12, 0.300 s wall time after it was set" + noH,
         300},
        // within, wall clock: ticks do not count.
        {"station H within 500ms", {Ticks(1000), Wait(500), Cmd('H')}, 2, true, "", 500},
        {"station H within 500ms",
         {Wait(500), Wait(1), Cmd('H')},
         1,
         false,
         "nothing matching H came within 500ms (wall clock)" + noH,
         501},
        // no ... for: a match inside D fails at once; D passing without one passes.
        {"no station W>200 for 5",
         {Cmd('W', 150), Ticks(3), Cmd('W', 250)},
         2,
         false,
         "W250 came at tick 13, 0.000 s wall time after it was set",
         0},
        {"no station W>200 for 5",
         {Cmd('W', 150), Ticks(5), Ticks(1), Cmd('W', 250)},
         2,
         true,
         "",
         0},
        {"no station W for 1s", {Wait(1000), Wait(1), Cmd('W', 1)}, 1, true, "", 1001},
        {"no station W for 1s",
         {Wait(999), Cmd('W', 1)},
         1,
         false,
         "W1 came at tick 10, 0.999 s wall time after it was set",
         999},
        {"no station W for 1:00", {Ticks(59), End()}, 1, true, "", 0},
        // every: no gap longer than D, the first within D of being set.
        {"station H every 5",
         {Ticks(5), Cmd('H'), Ticks(5), Cmd('H'), Ticks(2), End()},
         5,
         true,
         "",
         0},
        {"station H every 5",
         {Ticks(3), Cmd('H'), Ticks(5), Ticks(1)},
         3,
         false,
         "no H for more than 5 (simulated) after the one at tick 13, 0.000 s wall time after it "
         "was set; 1 came, the "
         "longest gap before was 3 ticks",
         0},
        {"station H every 5",
         {Ticks(6)},
         0,
         false,
         "no H came within 5 (simulated) of it being set" + noH,
         0},
        {"station H every 1s",
         {Wait(900), Cmd('H'), Wait(1000), Cmd('H'), Cmd('H', 5), Wait(1001)},
         5,
         false,
         "no H for more than 1s (wall clock) after the one at tick 10, 1.900 s wall time after it "
         "was set; 3 came, the "
         "longest gap before was 1.000 s wall time",
         2901},
        {"station W>=100 every 3",
         {Ticks(2), Cmd('W', 120), Ticks(2), Cmd('W', 50), Ticks(2)},
         4,
         false,
         "no W>=100 for more than 3 (simulated) after the one at tick 12, 0.000 s wall time after "
         "it was set; 1 came, "
         "the longest gap before was 2 ticks; 1 other W came, the last W50 at tick 14, 0.000 s "
         "wall time after it was set",
         0},
        // every with the port closed: the reason says so.
        {"station H every 5",
         {Ticks(2), Cmd('H'), Closed(), Ticks(5), Ticks(1)},
         4,
         false,
         "no H for more than 5 (simulated) after the one at tick 12, 0.000 s wall time after it "
         "was set; 1 came, the longest gap before was 2 ticks; the station has had the port "
         "closed since tick 12",
         0},
        {"station H every 5",
         {Closed(), Opened(), Ticks(6)},
         2,
         false,
         "no H came within 5 (simulated) of it being set" + noH,
         0},
        // every ... for: passes once its span has gone by without a longer gap.
        {"station H every 5 for 10",
         {Ticks(4), Cmd('H'), Ticks(5), Cmd('H'), Ticks(1), Ticks(1)},
         5,
         true,
         "",
         0},
        {"station H every 5 for 10",
         {Ticks(6)},
         0,
         false,
         "no H came within 5 (simulated) of it being set" + noH,
         0},
        {"station H every 1s for 2s",
         {Wait(900), Cmd('H'), Wait(900), Cmd('H'), Wait(200), Wait(1)},
         5,
         true,
         "",
         2001},
        {"station H every 5 for 1:00",
         {Ticks(3), Cmd('H'), End()},
         2,
         false,
         "the run ended first, at tick 13, 0.000 s wall time after it was set, before its 1:00 "
         "(simulated) had gone by",
         0},
        // at least ... apart: two matches closer than D fail; the end of the run passes.
        {"station O at least 1s apart",
         {Cmd('O'), Wait(1000), Cmd('O'), Wait(999), Cmd('O')},
         4,
         false,
         "O came at tick 10, 1.999 s wall time after it was set, 0.999 s wall time after the O "
         "before it, closer than 1s (wall clock)",
         1999},
        {"station O at least 2 apart",
         {Cmd('O'), Ticks(2), Cmd('O'), Ticks(50), End()},
         4,
         true,
         "",
         0},
        {"station W>100 at least 3 apart",
         {Cmd('W', 150), Ticks(1), Cmd('W', 50), Cmd('W', 200)},
         3,
         false,
         "W200 came at tick 11, 0.000 s wall time after it was set, 1 tick after the W150 before "
         "it, closer than 3 (simulated)",
         0},
        // reopen
        {"reopen within 5s", {Wait(2000), Cmd('H'), Opened()}, 2, true, "", 2000},
        {"reopen within 5",
         {Ticks(6), Opened()},
         0,
         false,
         "the station did not open the port again within 5 (simulated)",
         0},
        {"reopen within 5s",
         {Wait(10), End()},
         1,
         false,
         "the run ended first, at tick 10, 0.010 s wall time after it was set",
         10},
        // line matches: the first bytes at other settings fail it; no time runs it out.
        {"line matches",
         {Ticks(3), Wait(250), Cmd('H'), WrongLine()},
         3,
         false,
         "the station sent bytes at 9600 8N2, the ergometer's line is 2400 8N1, at tick 13, "
         "0.250 s wall time after it was set",
         250},
        {"line matches",
         {Ticks(100'000), Wait(90'000'000), Opened(), End()},
         3,
         true,
         "",
         90'000'000},
    };
    // Rows are independent of each other, since Restart gives each a new tracker and the first
    // tick again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words + ", settling at step " + std::to_string(c.settledAt));
        Restart();
        Set(c.words);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Run(c.steps[i]);
            // No outcome before the settling step, exactly one from it on. The steps after it
            // therefore also check that nothing is told twice, such as the H that comes after
            // "station H within 5" has already failed.
            ASSERT_EQ(outcomes.size(), i < c.settledAt ? 0u : 1u) << "after step " << i;
        }
        // Read only up to the next Run: another outcome added to the vector could move its
        // elements and leave this reference dangling.
        const ExpectationOutcome& outcome = outcomes.front();
        EXPECT_EQ(outcome.expectation, c.words);
        // The source given to Add comes back unchanged, so an outcome can be traced to the place
        // that set it.
        EXPECT_EQ(outcome.source, (CommandSource{"scenario", "s.trv:3"}));
        EXPECT_EQ(outcome.passed, c.passed);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.elapsedMs, c.elapsedMs);
        // A settled expectation stays settled whatever comes later.
        Run(End());
        // The end of the run settles whatever still waits, so a settled expectation left in the
        // list would show up here as a second outcome.
        EXPECT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(expectations->Tally().waiting, 0u);
    }
}

// The deadline is 1000 ms after the setting and the H comes at 5000 ms. Since timer.now is changed
// directly, no timer task has run, and the command itself must find the deadline passed before it
// is tried as a match.
TEST_F(ExpectationsTest, AWallDeadlinePassedBeforeALateTimerStillCounts) {
    Set("station H within 1s");
    timer.now += 5000;  // the event loop was busy: the timer has not fired yet
    Run(Cmd('H'));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].passed);
    // The late H is not counted in the reason either: the expectation is judged as of before that
    // command, so it still says that none came.
    EXPECT_EQ(outcomes[0].reason,
              "nothing matching H came within 1s (wall clock); no H came at all");
}

// Commands are not judged against every expectation each time: a deadline that a match moved, or
// one of another clock, is still seen by the first command after it, the timer late or not.
TEST_F(ExpectationsTest, ADeadlineAMatchMovedIsSeenByTheNextCommand) {
    // The rows mix the two clocks. In the last two, one expectation runs out on its clock while
    // the other, on the clock that stood still, must stay waiting.
    const struct {
        std::vector<std::string> words;
        std::uint64_t lateMs;  // the wall clock moves on, its timer not fired yet
        std::uint64_t ticks;
        std::string failed;
    } cases[] = {
        {{"station H every 1s"}, 1100, 0, "station H every 1s"},
        {{"station H every 1s"}, 900, 0, ""},
        {{"station H every 5"}, 0, 6, "station H every 5"},
        {{"station H every 5", "station W within 2s"}, 2100, 0, "station W within 2s"},
        {{"station W within 2s", "station H every 5"}, 0, 6, "station H every 5"},
    };
    for (const auto& c : cases) {
        // The tracker is kept from row to row here, with the tick and the wall clock running on.
        // That works because the End at the bottom of the loop leaves nothing waiting, and
        // clearing here drops the outcomes it brought.
        outcomes.clear();
        for (const std::string& words : c.words) {
            Set(words);
        }
        // The H at 600 ms moves the limit of "every 1s" from 1000 to 1600 ms. A further 1100 ms
        // makes 1700, which is over it, while 900 makes 1500, which is not. Both would be over the
        // first limit, so the second row shows that the limit really moved.
        timer.now += 600;
        Run(Cmd('H'));
        timer.now += c.lateMs;
        tick += c.ticks;
        // B matches none of the expectations in the table. It only gives the tracker an occasion
        // to look at its deadlines, with neither Ticked nor a timer task before it.
        Run(Cmd('B'));
        ASSERT_EQ(outcomes.size(), c.failed.empty() ? 0u : 1u) << c.words[0];
        if (!c.failed.empty()) {
            EXPECT_EQ(outcomes[0].expectation, c.failed);
            EXPECT_FALSE(outcomes[0].passed);
        }
        // Settles what the row left waiting, so that it cannot add an outcome to the next one.
        Run(End());
    }
}

// "nothing matching W100 came" misleads when a W100 came just before: the reason names it.
TEST_F(ExpectationsTest, AFailedWaitNamesTheLastMatchBeforeItWasSet) {
    // The steps in "before" run while nothing is waiting, so the tracker must remember commands
    // even then. In the second row W100 comes at tick 10, W0 at 11 and the setting at 13: the
    // reason names the last W that matches, 3 ticks back, not the later W0. In the third row only
    // W0 came before, so nothing is added.
    const struct {
        std::vector<Step> before;
        std::string words;
        std::string reason;
    } cases[] = {
        {{Cmd('W', 100), Ticks(3)},
         "station W100 within 5",
         "nothing matching W100 came within 5 (simulated); no W came after it was set; the last "
         "W100 came 3 ticks before this was set"},
        {{Cmd('W', 100), Ticks(1), Cmd('W', 0), Ticks(2)},
         "station W100 within 0:05",
         "nothing matching W100 came within 0:05 (simulated); no W came after it was set; the "
         "last W100 came 3 ticks before this was set"},
        {{Cmd('W', 0)},
         "station W100 within 5",
         "nothing matching W100 came within 5 (simulated); no W came after it was set"},
        {{Cmd('H')},
         "station H every 5",
         "no H came within 5 (simulated) of it being set; no H came after it was set; the last H "
         "came in the tick this was set, before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Restart();
        for (const Step& step : c.before) {
            Run(step);
        }
        Set(c.words);
        // Six ticks take each row one past its limit of five; "0:05" is the same five ticks
        // written as a time.
        Run(Ticks(6));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].reason, c.reason);
    }
}

// A jump of the clock (a long `step`) can bring the end of the span and a gap over D at once:
// the gap decides only if it grew over D before the span ended.
TEST_F(ExpectationsTest, AnEveryForWhoseSpanAndGapEndInOneJumpIsJudgedAtTheSpansEnd) {
    // In the first row the last H is at 17, so the next is due by 22, after the span has ended at
    // 20: it passes. In the second the last H is at 14 and the next is due by 19, still inside the
    // span: it fails, though both are judged at the same moment.
    const struct {
        std::vector<std::uint64_t> matchTicks;  // set at tick 10, its span ends at 20
        bool passed;
    } cases[] = {{{14, 17}, true}, {{14}, false}};
    for (const auto& c : cases) {
        Restart();
        Set("station H every 5 for 10");
        for (const std::uint64_t at : c.matchTicks) {
            // Set directly, with no call to Ticked, so the tracker learns the new tick from the
            // command alone.
            tick = at;
            Run(Cmd('H'));
        }
        tick = 30;
        // One call for the whole jump. Run(Ticks(n)) would tell each tick and settle the gap or
        // the span at its own moment, which is not the case meant here.
        expectations->Ticked(tick);
        ASSERT_EQ(outcomes.size(), 1u) << c.matchTicks.back();
        EXPECT_EQ(outcomes[0].passed, c.passed) << c.matchTicks.back();
    }
}

// Five expectations of different kinds, on both clocks, share one stream of events. The test
// follows which event settles which of them, and the tally halfway and at the end.
TEST_F(ExpectationsTest, ManyAtOnceEachSettleOnTheirOwnAndAreCounted) {
    Set("station H every 2s");
    Set("station W0 within 5");
    Set("no station W>200 for 10");
    Set("reopen within 500ms");
    Set("station B within 1s");
    // At 501 ms only the 500 ms limit of reopen has passed.
    Run(Wait(501));
    EXPECT_EQ(outcomes.size(), 1u) << "reopen ran out";
    Run(Cmd('B'));
    Run(Ticks(2));
    Run(Cmd('W', 0));
    // Matches only the "every 2s", which does not settle by it but gets a new limit, 2501 ms after
    // the setting.
    Run(Cmd('H'));
    const ExpectationTally middle = expectations->Tally();
    // Still waiting are the "every 2s" and the "no station W>200". B and W0 have passed, and
    // reopen has failed.
    EXPECT_EQ(middle.waiting, 2u);
    EXPECT_EQ(middle.passed, 2u);
    EXPECT_EQ(middle.failed, 1u);
    // This makes 2001 ms since the setting, more than 2 s, yet only 1500 since the last H, so the
    // "every" lives on.
    Run(Wait(1500));
    Run(Cmd('H'));
    // The end passes both that still wait: no gap grew too long, and no W over 200 came.
    Run(End());
    const ExpectationTally end = expectations->Tally();
    EXPECT_EQ(end.waiting, 0u);
    EXPECT_EQ(end.passed, 4u);
    EXPECT_EQ(end.failed, 1u);
    ASSERT_EQ(outcomes.size(), 5u);
    // Outcomes come in the order of settling, not of setting: reopen was set fourth and is told
    // first.
    EXPECT_EQ(outcomes[0].expectation, "reopen within 500ms");
    EXPECT_EQ(outcomes[1].expectation, "station B within 1s");
    EXPECT_EQ(outcomes[2].expectation, "station W0 within 5");
}

// One W settles five expectations, and the callback adds a sixth while the first of them is being
// told. The other four must still be told, once each and in the order they were set, so the
// tracker's list has to bear an Add in the middle of telling.
TEST_F(ExpectationsTest, ThoseSettledTogetherAreToldInOrderAndMaySetNewOnes) {
    CExpectations chained{timer, [&](const ExpectationOutcome& o) {
                              outcomes.push_back(o);
                              // Only the first outcome sets a new expectation; without this test
                              // each one told would set another.
                              if (outcomes.size() == 1) {
                                  const ParsedExpectation again =
                                      ParseExpectation("station H within 1");
                                  chained.Add(*again.expectation, "again", {"socket", ""}, tick);
                              }
                          }};
    for (int i = 0; i < 5; ++i) {
        const ParsedExpectation parsed = ParseExpectation("station W within 5");
        // The label is free text and need not be the words that were parsed. The numbers tell
        // apart five expectations that are otherwise the same.
        chained.Add(*parsed.expectation, std::to_string(i), {"socket", ""}, tick);
    }
    chained.CommandTaken('W', 10, tick);
    ASSERT_EQ(outcomes.size(), 5u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].expectation, std::to_string(i));
    }
    // The new one waits, the five have passed and none has failed.
    EXPECT_EQ(chained.Tally(), (ExpectationTally{1, 5, 0}));
    // No H came for the sixth, so the end of the run settles it and it is told last.
    chained.RunEnded(tick);
    EXPECT_EQ(outcomes.back().expectation, "again");
}

// Full must turn true at exactly kMaxWaiting, neither one before nor one after. The caller is the
// one who asks before adding, as the loop does. Only those still waiting count: one H settles them
// all and there is room again.
TEST_F(ExpectationsTest, NoMoreWaitThanTheBound) {
    const ParsedExpectation parsed = ParseExpectation("station H within 1");
    for (std::size_t i = 0; i < CExpectations::kMaxWaiting; ++i) {
        EXPECT_FALSE(expectations->Full());
        expectations->Add(*parsed.expectation, "H", {"socket", ""}, tick);
    }
    EXPECT_TRUE(expectations->Full());
    expectations->CommandTaken('H', std::nullopt, tick);
    EXPECT_FALSE(expectations->Full());
    EXPECT_EQ(outcomes.size(), CExpectations::kMaxWaiting);
}

// Each H moves the deadline to 100 ms later, and the next H comes after 50. Over 1000 rounds the
// tasks on the timer must not pile up with the matches; two are allowed at the end. An "every"
// without "for" tells nothing while it holds, so there is no outcome either.
TEST_F(ExpectationsTest, AnEveryThatKeepsPassingHoldsOneTimerAtATime) {
    Set("station H every 100ms");
    for (int i = 0; i < 1000; ++i) {
        Run(Wait(50));
        Run(Cmd('H'));
    }
    EXPECT_LE(timer.tasks.size(), 2u);
    EXPECT_TRUE(outcomes.empty());
}

}  // namespace
