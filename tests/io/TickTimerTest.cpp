// The tick timer, on the kernel's clock and on the Qt timer that stands in where there is none: it
// fires while it runs, never after it stops, and catches up the periods a held loop missed, up to
// its limit, unless a tick stops or sets it.
#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "IoSupport.h"
#include "station/qt/TickTimer.h"

namespace {

// Counts the ticks of one timer. The connected lambda holds this object's address, so a counter
// must stay where it was built and outlive any event processing that can fire the timer; a copy
// would stay at its old count.
struct TickCount {
    explicit TickCount(CTickTimer& timer) {
        QObject::connect(&timer, &CTickTimer::fired, [this] { ++fired; });
    }
    int fired = 0;
};

// Lets more than `periods` periods of `timer` pass without running the event loop.
void HoldTheLoop(const CTickTimer& timer, int periods) {
    // Sleeping blocks the thread that runs the loop, so ticks come due undelivered. The extra
    // millisecond carries the hold past the last period: 5 periods of 2 ms sleep at least 11 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(timer.Period() * periods + 1));
}

using Source = CTickTimer::Source;

// GoogleTest accepts only letters, digits and underscores in these names, and they must differ
// within a suite.
std::string SourceName(const ::testing::TestParamInfo<Source>& info) {
    return info.param == Source::Platform ? "Platform" : "QtTimer";
}

class TickTimerTest : public ::testing::TestWithParam<Source> {};

TEST_P(TickTimerTest, FiresEveryPeriodWhileRunningAndNeverAfterItStops) {
    CTickTimer timer(nullptr, GetParam());
    TickCount ticks(timer);
    timer.SetPeriod(2);
    EXPECT_FALSE(timer.IsRunning());
    timer.Start();
    ASSERT_TRUE(timer.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return ticks.fired >= 3; }));

    // Leaves periods due but undelivered, so that Stop has something to discard.
    HoldTheLoop(timer, 5);
    timer.Stop();
    const int atStop = ticks.fired;
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.fired, atStop) << "a period that came due before the stop still fired";
    EXPECT_FALSE(timer.IsRunning());
}

// One hold and the range of ticks it may give. A range is needed because a sleep can overrun: 30
// periods of 1 ms give at least 30 ticks, and more on a busy machine, but not above the limit.
struct HoldCase {
    const char* what;
    int periodMs;
    int heldPeriods;
    int atLeast;
    int atMost;
};

class TickTimerHoldTest : public ::testing::TestWithParam<std::tuple<HoldCase, Source>> {};

TEST_P(TickTimerHoldTest, PeriodsMissedWhileTheLoopWasHeldAreCaughtUpToTheLimit) {
    const auto& [c, source] = GetParam();
    CTickTimer timer(nullptr, source);
    TickCount ticks(timer);
    timer.SetPeriod(c.periodMs);
    timer.Start();
    HoldTheLoop(timer, c.heldPeriods);
    // A single pass over the events has to deliver the whole burst, since nothing runs the loop
    // again before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_GE(ticks.fired, c.atLeast) << c.what;
    EXPECT_LE(ticks.fired, c.atMost) << c.what;
}

// At 1 ms a period equals a millisecond, so kCatchUpMs serves directly as a tick count. The 2 and
// 1 of the longer periods are written out and must be checked again if that limit changes. Each
// case runs on both sources.
INSTANTIATE_TEST_SUITE_P(Holds, TickTimerHoldTest,
                         ::testing::Combine(::testing::Values(HoldCase{"a short hold at 1 ms, caught up", 1, 30, 30,
                                                    CTickTimer::kCatchUpMs},
                                           HoldCase{"a long hold at 1 ms, up to the limit", 1, 300,
                                                    CTickTimer::kCatchUpMs, CTickTimer::kCatchUpMs},
                                           HoldCase{"at 40 ms, the limit's periods", 40, 5, 2, 2},
                                           HoldCase{"beyond the limit's period, one tick", 150, 3,
                                                    1, 1}),
                                            ::testing::Values(Source::Platform, Source::QtTimer)));

// The fifth tick changes the timer from inside its own signal, while about 50 periods are due. A
// burst that went on regardless would count past 5.
TEST_P(TickTimerTest, ATickThatStopsOrSetsTheTimerEndsTheBurst) {
    for (const bool stop : {true, false}) {
        CTickTimer timer(nullptr, GetParam());
        int fired = 0;
        QObject::connect(&timer, &CTickTimer::fired, [&] {
            if (++fired == 5) {
                // A minute's period keeps the next regular tick out of the test, so any sixth tick
                // would have to come from the old burst.
                stop ? timer.Stop() : timer.SetPeriod(60'000);
            }
        });
        timer.SetPeriod(1);
        timer.Start();
        HoldTheLoop(timer, 50);
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, 5) << (stop ? "stopped" : "set again");
    }
}

TEST_P(TickTimerTest, ANewPeriodTakesEffectWhileRunning) {
    CTickTimer timer(nullptr, GetParam());
    TickCount ticks(timer);
    // Starting with a minute means the two ticks awaited below come from the 2 ms period, not from
    // the one it replaced.
    timer.SetPeriod(60'000);
    timer.Start();
    timer.SetPeriod(2);
    EXPECT_EQ(timer.Period(), 2);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_TRUE(WaitFor([&] { return ticks.fired >= 2; }));

    timer.Stop();
    timer.SetPeriod(3);
    EXPECT_FALSE(timer.IsRunning()) << "setting a period started a stopped timer";
}

INSTANTIATE_TEST_SUITE_P(Sources, TickTimerTest,
                         ::testing::Values(Source::Platform, Source::QtTimer), SourceName);

}  // namespace
