// Faults on the line: what the station gets, what the log says, and which random source pays.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "control/FaultyLine.h"
#include "engine/framing/RecvText.h"
#include "engine/records/LogLine.h"
#include "output/FaultNote.h"
#include "support/ManualTimer.h"

namespace {

// Holds the lines, and the note of each fault, as its event tells it.
class NotingLog final : public IOperationLog {
public:
    // Adds a line but no note. A test that reads lines and notes by the same index therefore needs
    // its entries to come through Record, which adds one of each.
    void AppendLog(std::string line) override { lines.push_back(std::move(line)); }
    // The notes are left as they are, so a test that empties the lines by hand has to empty the
    // notes too.
    void ClearLog() override { lines.clear(); }
    void Record(const LogRecord& record) override {
        lines.push_back(LogLine(record));
        // A record of another kind gets an empty note rather than none, which keeps the two
        // vectors in step.
        notes.push_back(record.kind == RecordKind::kFault ? std::optional(NoteOf(record))
                                                          : std::nullopt);
    }
    std::vector<std::string> lines;
    std::vector<std::optional<FaultNote>> notes;
};

// Puts the faulty line between the test's Write and a fake port, so port.Sent() is what reached
// the station and the log is what was said about it. Held replies leave only when a test moves the
// manual timer or ends the delay.
class FaultyLineTest : public ::testing::Test {
protected:
    // A fixed seed makes the draws the same on each run, so tests that count random results do not
    // fail by chance.
    FaultyLineTest() { random.fallback.Seed(5); }

    std::uint32_t Write(const std::string& reply) {
        // Starts at a value no test expects, so a Write that forgets to set the count is not taken
        // for one that reports 0 bytes.
        std::uint32_t written = 99;
        line.Write(reply.data(), static_cast<std::uint32_t>(reply.size()), &written, nullptr,
                   kSerialNoTimeout);
        return written;
    }

    FakeSerial port;
    NotingLog log;
    FixedClock clock;
    ScriptedRandom random;
    ManualTimer timer{1000};
    // Declared last because it is built from the members above, which are initialised in the order
    // of declaration.
    CFaultyLine line{port, log, clock, random, timer};
};

// With no fault set the line must also leave the random source alone, so that merely having it in
// place does not change later draws.
TEST_F(FaultyLineTest, WithoutFaultsEveryReplyGoesStraightThrough) {
    EXPECT_EQ(Write("B025\r"), 5u);
    EXPECT_EQ(port.Sent(), "B025\r");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(random.drawn, 0);
}

// The same line goes through all rows, and SetFaults replaces the whole set: the drop row no
// longer has mute, though the row before it did.
TEST_F(FaultyLineTest, LostRepliesReachNobodyAndAreLogged) {
    struct Case {
        const char* name;
        LineFaults faults;
        const char* logged;
    };
    const Case cases[] = {
        {"mute", {.mute = true}, "12:00:05 - Fault: muted, reply not sent"},
        {"drop 100", {.dropPercent = 100}, "12:00:05 - Fault: reply dropped"},
        {"mute wins over delay",
         {.mute = true, .delayMs = 100},
         "12:00:05 - Fault: muted, reply not sent"},
    };
    for (const Case& c : cases) {
        port.replies.clear();
        log.lines.clear();
        line.SetFaults(c.faults);
        EXPECT_EQ(Write("H072\r"), 0u) << c.name;
        // Well past the 100 ms of the last row, so a muted reply that was queued instead of lost
        // would turn up in the port.
        timer.Advance(1000);
        EXPECT_EQ(port.Sent(), "") << c.name;
        EXPECT_EQ(log.lines, std::vector<std::string>{c.logged}) << c.name;
    }
    EXPECT_EQ(random.drawn, 0) << "certain faults draw nothing";
}

// One draw a reply, dropped or not, gives exactly 400. At 50 percent about 200 get through, with a
// standard deviation of 10, so the limits of 140 and 260 lie six deviations out.
TEST_F(FaultyLineTest, DropPercentIsAChanceFromTheFaultSource) {
    line.SetFaults({.dropPercent = 50});
    int sent = 0;
    for (int i = 0; i < 400; ++i) {
        // A reply that gets through reports its 2 bytes, a dropped one 0.
        sent += Write("B\r") == 2u ? 1 : 0;
    }
    EXPECT_GT(sent, 140);
    EXPECT_LT(sent, 260);
    EXPECT_EQ(random.drawn, 400);
    EXPECT_EQ(port.replies.size(), static_cast<std::size_t>(sent));
}

// Repeated 50 times, as one round could pass by luck. The new byte has to differ from the old one,
// or the count of changes would be 0, and the length must stay the same.
TEST_F(FaultyLineTest, CorruptionChangesExactlyOneByteAndLogsWhatWasSent) {
    line.SetFaults({.corruptPercent = 100});
    for (int i = 0; i < 50; ++i) {
        port.replies.clear();
        log.lines.clear();
        const std::string reply = "NR:60,SYST:120mmHg\r";
        EXPECT_EQ(Write(reply), reply.size());
        const std::string sent = port.Sent();
        ASSERT_EQ(sent.size(), reply.size());
        int changed = 0;
        for (std::size_t k = 0; k < reply.size(); ++k) {
            changed += sent[k] != reply[k] ? 1 : 0;
        }
        EXPECT_EQ(changed, 1) << sent;
        ASSERT_EQ(log.lines.size(), 1u);
        // Only the start of the line is compared, since the text after it is the corrupted reply
        // and differs from round to round.
        EXPECT_EQ(log.lines[0].rfind("12:00:05 - Fault: reply corrupted to ", 0), 0u);
    }
}

// B025 is due at 500 ms. H072 is written under a delay of 100 ms but waits behind it, so nothing
// leaves at 499 and both leave at 500. The log gives the delay that was set for each reply, not
// the time it really waited.
TEST_F(FaultyLineTest, DelayedRepliesLeaveInOrderWhenTheirTimeComes) {
    line.SetFaults({.delayMs = 500});
    EXPECT_EQ(Write("B025\r"), 5u) << "taken, to leave later";
    line.SetFaults({.delayMs = 100});
    Write("H072\r");
    EXPECT_EQ(port.Sent(), "");
    timer.Advance(499);
    EXPECT_EQ(port.Sent(), "") << "the later reply never overtakes the earlier";
    timer.Advance(1);
    EXPECT_EQ(port.replies, (std::vector<std::string>{"B025\r", "H072\r"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "12:00:05 - Fault: reply held back 500 ms",
                             "12:00:05 - Fault: reply held back 100 ms",
                             "12:00:05 - Fault: held reply sent B025\r(5 bytes)",
                             "12:00:05 - Fault: held reply sent H072\r(5 bytes)",
                         }));
}

// Clearing the delay sends the held reply inside SetFaults, with no time passing, so a reply
// written next cannot get ahead of it. The last Advance goes past the old due time to show that
// B025 is not sent again.
TEST_F(FaultyLineTest, EndingTheDelaySendsWhatIsHeldAtOnce) {
    line.SetFaults({.delayMs = 5000});
    Write("B025\r");
    line.SetFaults({});
    EXPECT_EQ(port.Sent(), "B025\r");
    Write("B050\r");
    EXPECT_EQ(port.Sent(), "B025\rB050\r");
    timer.Advance(5000);
    EXPECT_EQ(port.Sent(), "B025\rB050\r");
}

TEST_F(FaultyLineTest, PastTheBoundAReplyIsDroppedAndTheHeldOnesStillLeaveInOrder) {
    line.SetFaults({.delayMs = 60000});
    std::vector<std::string> held;
    for (std::size_t i = 0; i < CFaultyLine::kMaxHeldReplies; ++i) {
        held.push_back("B" + std::to_string(i) + "\r");
        // Up to the bound each reply is taken in full; the numbers in the texts let the order be
        // checked later.
        ASSERT_EQ(Write(held.back()), held.back().size()) << i;
    }
    log.lines.clear();
    for (const char* reply : {"H072\r", "n060\r"}) {
        EXPECT_EQ(Write(reply), 0u) << "lost, as a dropped reply";
    }
    const std::string dropped = "12:00:05 - Fault: 4096 replies held back already, reply dropped";
    EXPECT_EQ(log.lines, (std::vector<std::string>{dropped, dropped}));
    EXPECT_EQ(timer.tasks.size(), 1u) << "one timer task waits, not one a reply";

    // All the held replies are due at the same moment, so the single task has to send the whole
    // queue in one go.
    timer.Advance(60000);
    EXPECT_EQ(port.replies, held);
    EXPECT_TRUE(timer.tasks.empty());
    // Room again once they have left.
    EXPECT_EQ(Write("H072\r"), 5u);
    timer.Advance(60000);
    EXPECT_EQ(port.replies.back(), "H072\r");
}

// A reply waits behind those held before it, but only while they are held. After the queue is
// emptied, H072 must leave at 100 ms and not at the 60000 of the reply that is gone.
TEST_F(FaultyLineTest, AShorterDelayAfterTheQueueEmptiedIsNotHeldUpByTheLongerOne) {
    struct Case {
        const char* name;
        std::function<void()> empty;
    };
    const Case cases[] = {
        {"delay ended", [&] { line.SetFaults({}); }},
        {"line went down", [&] { line.DropHeldReplies(); }},
    };
    for (const Case& c : cases) {
        port.replies.clear();
        line.SetFaults({.delayMs = 60000});
        Write("B025\r");
        // Two ways to empty the queue: ending the delay sends B025, dropping the held replies
        // loses it. Either way H072 must be the last reply in the port.
        c.empty();
        line.SetFaults({.delayMs = 100});
        Write("H072\r");
        timer.Advance(100);
        EXPECT_EQ(port.replies.back(), "H072\r") << c.name;
        // Lets the first reply's old due time go by before the next row.
        timer.Advance(60000);
    }
}

TEST_F(FaultyLineTest, HeldRepliesGoWithTheLine) {
    line.SetFaults({.delayMs = 200});
    Write("B025\r");
    line.Close(0);
    // Opened again by hand, so that if nothing is sent it is because the reply was given up on
    // Close, not because the port is shut.
    port.open = true;
    timer.Advance(200);
    EXPECT_EQ(port.Sent(), "");
}

// Noise does not pass through the faults meant for replies, so mute does not stop it. It takes one
// draw a byte.
TEST_F(FaultyLineTest, NoiseGoesOutPastEveryFault) {
    line.SetFaults({.mute = true});
    line.SendNoise(300);
    EXPECT_EQ(port.Sent().size(), 300u);
    EXPECT_EQ(random.drawn, 300);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"12:00:05 - Fault: noise sent (300 of 300 bytes)"});
}

// Each fault is a "Fault" record, whose note (what its event tells) is its fault, with what
// really went on the line where the line says so.
TEST_F(FaultyLineTest, EveryFaultRecordTellsItsFault) {
    // What the last "Fault" record says went on the line: nothing said, nothing went, or the text
    // of what the station got.
    enum class Wire { kUnsaid, kNothing, kWhatWasSent };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string_view kind;
        bool onNextReply;
        Wire wire;
    };
    // Makes an action that sets the faults and writes one reply. The faults are captured by copy
    // because the parameter is gone by the time the action runs; a reference to it would dangle.
    const auto writeWith = [&](LineFaults faults) {
        return [&, faults] {
            line.SetFaults(faults);
            Write("H072\r");
        };
    };
    const Case cases[] = {
        {"mute", writeWith({.mute = true}), "mute", true, Wire::kNothing},
        {"drop", writeWith({.dropPercent = 100}), "drop", true, Wire::kNothing},
        {"corrupt", writeWith({.corruptPercent = 100}), "corrupt", true, Wire::kWhatWasSent},
        {"delay, held", writeWith({.delayMs = 100}), "delay", true, Wire::kUnsaid},
        {"delay, sent",
         [&] {
             writeWith({.delayMs = 100})();
             timer.Advance(100);
         },
         "delay", false, Wire::kWhatWasSent},
        {"delay, too many held",
         [&] {
             line.SetFaults({.delayMs = 100});
             // Runs once more than the bound allows, so the last record is that of the reply that
             // found the queue full. It still counts as a delay fault, but nothing of it went on
             // the line.
             for (std::size_t i = 0; i <= CFaultyLine::kMaxHeldReplies; ++i) {
                 Write("B\r");
             }
         },
         "delay", true, Wire::kNothing},
        {"noise", [&] { line.SendNoise(4); }, "noise", false, Wire::kUnsaid},
    };
    for (const Case& c : cases) {
        port.replies.clear();
        log.lines.clear();
        log.notes.clear();
        c.act();
        ASSERT_FALSE(log.lines.empty()) << c.name;
        for (std::size_t i = 0; i < log.lines.size(); ++i) {
            EXPECT_TRUE(log.lines[i].starts_with("12:00:05 - Fault: ")) << c.name;
            EXPECT_TRUE(log.notes[i]) << c.name << ": " << log.lines[i];
        }
        // Only the last record is compared with the row. "delay, sent" leaves two, one when the
        // reply is held and one when it goes out, and the second is the one meant.
        const std::optional<FaultNote> last = log.notes.back();
        ASSERT_TRUE(last) << c.name;
        EXPECT_EQ(last->kind, c.kind) << c.name;
        EXPECT_EQ(last->onNextReply, c.onNextReply) << c.name;
        std::string sent;
        for (const char byte : port.Sent()) {
            // Zero bytes are left out of the text that the note is compared with.
            if (byte != '\0') {
                AppendByteAsText(sent, static_cast<std::uint8_t>(byte));
            }
        }
        // Tells apart a note that says nothing about the line, which is no value, from one that
        // says nothing went out, which is an empty text.
        const std::optional<std::string> wire =
            c.wire == Wire::kUnsaid ? std::nullopt
                                    : std::optional(c.wire == Wire::kNothing ? "" : sent);
        EXPECT_EQ(last->wire, wire) << c.name;
        line.SetFaults({});
        // Together with ending the faults this clears held replies and waiting tasks, so they
        // cannot reach the port or the log during the next row.
        timer.Advance(60000);
    }
}

}  // namespace
