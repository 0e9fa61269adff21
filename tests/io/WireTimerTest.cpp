// The wire's timer on the kernel's clock: a wake-up never comes before its time, and one set
// again replaces the one before.
#include <cstdint>
#include <vector>

#include "IoSupport.h"
#include "control/qt/WireTimer.h"

namespace {

TEST(WireTimerTest, WakesNoEarlierThanAskedEachTimeItIsSet) {
    CQtWireTimer timer;
    // Byte times of 2400 and 4800 baud, and a time due already.
    for (const std::uint64_t inUs : {4'167u, 2'084u, 0u}) {
        const std::uint64_t due = timer.NowUs() + inUs;
        std::uint64_t wokeAt = 0;
        timer.WakeAt(due, [&] { wokeAt = timer.NowUs(); });
        ASSERT_TRUE(WaitFor([&] { return wokeAt != 0; })) << inUs;
        EXPECT_GE(wokeAt, due) << inUs;
    }
}

TEST(WireTimerTest, ASecondWakeUpReplacesTheFirst) {
    CQtWireTimer timer;
    std::vector<int> woken;
    timer.WakeAt(timer.NowUs() + 1'000, [&] { woken.push_back(1); });
    timer.WakeAt(timer.NowUs() + 3'000, [&] { woken.push_back(2); });
    ASSERT_TRUE(WaitFor([&] { return !woken.empty(); }));
    EXPECT_EQ(woken, std::vector<int>{2});
}

}  // namespace
