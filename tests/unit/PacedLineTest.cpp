// Replies at the wire's pace: when each byte reaches the station, on a clock that moves only
// when told.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "control/FaultyLine.h"
#include "control/PacedLine.h"
#include "support/ManualTimer.h"

namespace {

// Holds one wake-up at a time: a new WakeAt replaces the one before, and no task runs outside
// AdvanceTo.
class ManualWireTimer final : public IWireTimer {
public:
    std::uint64_t NowUs() const override { return now; }
    void WakeAt(std::uint64_t dueUs, std::function<void()> task) override {
        due = dueUs;
        this->task = std::move(task);
    }
    void AdvanceTo(std::uint64_t us) {
        // A task may ask for its next wake-up while it runs, so the loop goes on until nothing is
        // due by the target time.
        while (task && due <= us) {
            // The task sees the clock at its own due time, not at the target, so what it schedules
            // next counts from there. The maximum keeps the clock from running backwards if the
            // due time has already passed.
            now = std::max(now, due);
            // Moved out and cleared before the call; clearing afterwards would erase a wake-up set
            // by the task itself.
            std::function<void()> run = std::move(task);
            task = nullptr;
            run();
        }
        now = us;
    }
    std::uint64_t now = 1'000;
    std::uint64_t due = 0;
    std::function<void()> task;
};

// 10 bits at 2400 baud, rounded up to the microsecond.
constexpr std::uint64_t kByteUs = 4'167;

class PacedLineTest : public ::testing::Test {
protected:
    PacedLineTest() {
        paced.Setup(2400, 8, kParityNone, kOneStopBit);
        paced.SetPacing(true);
    }

    // Reading through the whole chain matters, because the pace of a reply counts from the bytes
    // that came in before it.
    void Arrive(const std::string& bytes) {
        port.incoming.insert(port.incoming.end(), bytes.begin(), bytes.end());
        std::string read(256, '\0');
        std::uint32_t count = 0;
        faulty.Read(read.data(), 256, &count, nullptr, kSerialNoTimeout);
    }
    // Returns how many bytes were accepted, which is 0 for a dropped reply.
    std::uint32_t Reply(const std::string& bytes) {
        std::uint32_t written = 0;
        faulty.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written, nullptr,
                     kSerialNoTimeout);
        return written;
    }
    // The time each byte reached the station, stepping the clock a microsecond at a time.
    std::vector<std::uint64_t> ByteTimes(std::uint64_t until) {
        std::vector<std::uint64_t> times;
        for (std::uint64_t us = wire.now; us <= until; ++us) {
            const std::size_t before = port.Sent().size();
            wire.AdvanceTo(us);
            // This timer counts milliseconds, so it moves only in the steps where the wire clock
            // completes one.
            replyTimer.Advance(us / 1000 - replyTimer.now);
            // One entry per byte, so bytes that land in the same microsecond are counted
            // separately.
            times.insert(times.end(), port.Sent().size() - before, us);
        }
        return times;
    }

    FakeSerial port;
    CapturingLog log;
    FixedClock clock;
    ManualWireTimer wire;
    // Starts at 1 ms, the same moment as the wire clock's 1'000 microseconds.
    ManualTimer replyTimer{1};
    ScriptedRandom random;
    CPacedLine paced{port, log, clock, wire};
    CFaultyLine faulty{paced, log, clock, random, replyTimer};
};

TEST_F(PacedLineTest, EachByteLandsWhenItsLastBitWouldHave) {
    Arrive("B\r");
    EXPECT_EQ(Reply("B025\r"), 5u) << "the reply is taken whole";
    EXPECT_EQ(port.Sent(), "");
    const std::uint64_t t0 = 1'000;
    // The two command bytes take two byte times and the first reply byte a third, so the reply
    // lands from 13'501 to 30'169 microseconds. The eighth byte time shows that nothing follows.
    EXPECT_EQ(ByteTimes(t0 + 8 * kByteUs),
              (std::vector<std::uint64_t>{t0 + 3 * kByteUs, t0 + 4 * kByteUs, t0 + 5 * kByteUs,
                                          t0 + 6 * kByteUs, t0 + 7 * kByteUs}));
    EXPECT_EQ(port.Sent(), "B025\r");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PacedLineTest, RepliesKeepTheirOrderAndTheLineBusy) {
    Arrive("B\rH\r");
    Reply("B025\r");
    Reply("H070\r");
    const std::vector<std::uint64_t> times = ByteTimes(1'000 + 20 * kByteUs);
    ASSERT_EQ(times.size(), 10u);
    EXPECT_EQ(times.front(), 1'000 + 5 * kByteUs) << "after all four bytes the station sent";
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_EQ(times[i] - times[i - 1], kByteUs) << i;
    }
    EXPECT_EQ(port.Sent(), "B025\rH070\r");
}

TEST_F(PacedLineTest, ADelayAddsToThePace) {
    // The first byte is due at 63'501 microseconds and the last at 80'169, both inside the 100'000
    // that are played.
    faulty.SetFaults({.delayMs = 50});
    Arrive("B\r");
    Reply("B025\r");
    const std::vector<std::uint64_t> times = ByteTimes(100'000);
    ASSERT_EQ(times.size(), 5u);
    // Held from 1 ms to 51 ms by the fault, then paced as if the command had just come.
    EXPECT_EQ(times.front(), 51'000 + 3 * kByteUs);
    EXPECT_EQ(times.back(), 51'000 + 7 * kByteUs);
}

TEST_F(PacedLineTest, PaceOffSendsWhatWaitsAtOnceInOrderAndThenGoesStraightThrough) {
    Arrive("B\r");
    Reply("B025\r");
    // Two byte times belong to the command, so only two reply bytes are out by now.
    wire.AdvanceTo(1'000 + 4 * kByteUs);
    EXPECT_EQ(port.Sent(), "B0");
    paced.SetPacing(false);
    // The clock has not moved since the check above, so switching the pace off must itself send
    // the rest.
    EXPECT_EQ(port.Sent(), "B025\r");
    Reply("H070\r");
    EXPECT_EQ(port.Sent(), "B025\rH070\r");
}

TEST_F(PacedLineTest, ClosingForgetsWhatWaits) {
    Arrive("B\r");
    Reply("B025\r");
    paced.Close(0);
    // Marks the fake port open again, so that a reply still waiting would show up as sent.
    port.open = true;
    wire.AdvanceTo(1'000'000);
    EXPECT_EQ(port.Sent(), "");
}

TEST_F(PacedLineTest, WaitingRepliesAreBounded) {
    Arrive("B\r");
    for (std::size_t i = 0; i < CPacedLine::kMaxWaitingReplies; ++i) {
        ASSERT_EQ(Reply("B\r"), 2u);
    }
    // With the queue full the reply is refused whole, no byte is reported as written and one log
    // line says so.
    EXPECT_EQ(Reply("H070\r"), 0u);
    EXPECT_EQ(log.lines, std::vector<std::string>{
                             "12:00:05 - Line: 4096 replies wait for the wire already, reply "
                             "dropped"});
    // Far enough for all waiting replies, yet half the range stays free for due times added to the
    // clock later.
    wire.AdvanceTo(UINT64_MAX / 2);
    EXPECT_EQ(port.Sent().size(), 2 * CPacedLine::kMaxWaitingReplies);
    EXPECT_EQ(Reply("H070\r"), 5u) << "room again once they have gone";
}

}  // namespace
