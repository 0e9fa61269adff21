// The tick timer on the kernel's clock: it fires while it runs, never after it stops, and a loop
// held for many periods gets one tick for them, as with a Qt timer.
#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "IoSupport.h"
#include "station/qt/TickTimer.h"

namespace {

struct TickCount {
    explicit TickCount(CTickTimer& timer) {
        QObject::connect(&timer, &CTickTimer::fired, [this] { ++fired; });
    }
    int fired = 0;
};

// Lets more than `periods` periods of `timer` pass without running the event loop.
void HoldTheLoop(const CTickTimer& timer, int periods) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timer.Period() * periods + 1));
}

TEST(TickTimerTest, FiresEveryPeriodWhileRunningAndNeverAfterItStops) {
    CTickTimer timer;
    TickCount ticks(timer);
    timer.SetPeriod(2);
    EXPECT_FALSE(timer.IsRunning());
    timer.Start();
    ASSERT_TRUE(timer.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return ticks.fired >= 3; }));

    HoldTheLoop(timer, 5);
    timer.Stop();
    const int atStop = ticks.fired;
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.fired, atStop) << "a period that came due before the stop still fired";
    EXPECT_FALSE(timer.IsRunning());
}

TEST(TickTimerTest, PeriodsMissedWhileTheLoopWasHeldGiveOneTick) {
    CTickTimer timer;
    TickCount ticks(timer);
    timer.SetPeriod(1);
    timer.Start();
    HoldTheLoop(timer, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.fired, 1);
}

TEST(TickTimerTest, ANewPeriodTakesEffectWhileRunning) {
    CTickTimer timer;
    TickCount ticks(timer);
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

}  // namespace
