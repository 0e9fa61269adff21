/*
 * Feeds byte streams to the engine through a fake serial port and checks the log lines, the bytes
 * sent back and what stays in the receive queue. A notification moves waiting bytes from the port
 * into the queue, takes out complete commands and answers them. Bytes that belong to no command
 * are logged and dropped once no command letter is left, but a lone CR waits. The later tests
 * press on the limits of the queue, of one log line and of one notification.
 */
#include <numeric>

#include "EngineFixture.h"
#include "engine/framing/RecvText.h"

namespace {

struct FramingCase {
    const char* name;
    // With 0 and -1 the P10 letters count as commands; with 2 a B is only logged as bytes
    // received.
    std::int32_t model;
    // One entry is one read event, so where the entries are cut is part of the case.
    std::vector<std::string> notifications;
    std::vector<std::string> lines;  // the log after the last notification
    std::string sent;
    std::string queueLeft;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FramingCase; without it a failure would print the struct's raw bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class FramingCases : public EngineTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingCases, LogsRepliesAndLeavesTheQueue) {
    const FramingCase& c = GetParam();
    engine.m_nModel = c.model;
    for (const std::string& bytes : c.notifications) {
        Receive(bytes);
    }
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(serial.Sent(), c.sent);
    EXPECT_EQ(QueueText(), c.queueLeft);
}

using namespace std::string_literals;

// In "zzB\rW1" the B is answered, but W1 still lacks its CR, so zz stays queued ahead of it and
// "zzW1" is left. Without the W1 nothing can follow, and zz is logged after the reply.
// CommandLeftFromEarlierBytes gets B025 because W50 has already set the actual power to 25 when
// the B is completed. The zero byte needs the s suffix, since a plain literal would end at it.
INSTANTIATE_TEST_SUITE_P(
    Framing, FramingCases,
    ::testing::Values(
        FramingCase{"OneCommand", 0, {"W100\r"}, {Recv("W100\r")}, "", ""},
        FramingCase{"SplitCommand", 0, {"W1", "00\r"}, {Recv("W100\r")}, "", ""},
        FramingCase{"TwoCommandsInOneRead",
                    0,
                    {"B\rD\r"},
                    {Recv("B\r"), Send("B000\r"), Recv("D\r"), Send("n000\r")},
                    "B000\rn000\r",
                    ""},
        FramingCase{"LoneLetterWaits", 0, {"B"}, {}, "", "B"},
        FramingCase{"LoneCrWaits", 0, {"\r"}, {}, "", "\r"},
        FramingCase{"CrLfDropped", 0, {"\r\n"}, {Recv("\r\n")}, "", ""},
        FramingCase{"ZeroByteNotLogged", 0, {"W1\0"s, "0\r"}, {Recv("W10\r")}, "", ""},
        FramingCase{"P10LetterIsNoP3Letter", 2, {"B\r"}, {Recv("B\r")}, "", ""},
        FramingCase{"P3LetterIsNoP10Letter", 0, {"X\r"}, {Recv("X\r")}, "", ""},
        FramingCase{"LowerCaseIsNoLetter", 0, {"b\r"}, {Recv("b\r")}, "", ""},
        FramingCase{"LettersInsideArgument", 0, {"WS\r"}, {Recv("WS\r")}, "", ""},
        FramingCase{
            "NoModelSpeaksP10", -1, {"I\r"}, {Recv("I\r"), Send("V02.04.03\r")}, "V02.04.03\r", ""},
        FramingCase{"BytesAheadLoggedOnceNoLetterLeft",
                    0,
                    {"zzB\r"},
                    {Recv("B\r"), Send("B000\r"), Recv("zz")},
                    "B000\r",
                    ""},
        FramingCase{"CrLfEndedCommands",
                    0,
                    {"\nB\r\nD\r\n"},
                    {Recv("B\r"), Send("B000\r"), Recv("D\r"), Send("n000\r"), Recv("\n\n\n")},
                    "B000\rn000\r",
                    ""},
        FramingCase{"BytesAheadWaitBehindIncompleteCommand",
                    0,
                    {"zzB\rW1"},
                    {Recv("B\r"), Send("B000\r")},
                    "B000\r",
                    "zzW1"},
        FramingCase{"CommandLeftFromEarlierBytes",
                    0,
                    {"W5", "0\rB", "\r"},
                    {Recv("W50\r"), Recv("B\r"), Send("B025\r")},
                    "B025\r",
                    ""},
        FramingCase{"HighBytesStayVisible", 0, {"\xB0\xFF"}, {Recv("\xC2\xB0\xC3\xBF")}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Bit 0x0001 wins: 0x0081 reads and clears no errors, while 0x0080 or 0x0004 alone clears them
// once and reads nothing. A word with no bit among the low 16, such as 0x10000, does neither.
TEST_F(EngineTest, EventWordDecidesBetweenReadingAndClearingErrors) {
    struct Case {
        std::uint32_t word;
        bool reads;
        int clears;
    };
    for (const Case c : {Case{0x0001, true, 0}, Case{0x0081, true, 0}, Case{0x0080, false, 1},
                         Case{0x0004, false, 1}, Case{0x10000, false, 0}, Case{0, false, 0}}) {
        // A new port and simulator for every word keep the counts from adding up over the cases;
        // log and clock are shared, but not checked here.
        FakeSerial port;
        CSimulator sim{EngineLinks{port, log, clock, beeper, clicks, random}};
        port.incoming = {'B', '\r'};
        const std::uint32_t read = sim.OnSerialEvent(c.word);
        EXPECT_EQ(read, c.reads ? 2u : 0u) << std::hex << c.word;
        EXPECT_EQ(port.Sent(), c.reads ? "B000\r" : "") << std::hex << c.word;
        EXPECT_EQ(port.clearedErrors, c.clears) << std::hex << c.word;
    }
}

TEST_F(EngineTest, NotificationWithNothingToReadScansNothing) {
    serial.incoming = {};
    // These two bytes would be logged and dropped by a scan, as CrLfDropped shows, so an empty log
    // and an unchanged queue prove that none took place.
    engine.m_rxQueue.Append(reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
    EXPECT_EQ(engine.OnSerialEvent(kSerialEventRxChar), 0u);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(QueueText(), "\r\n");
}

TEST_F(EngineTest, ReadsEverythingWaitingBeyondOneBuffer) {
    std::string many;
    for (int i = 0; i < 100; ++i) {
        many += "B\r";
    }
    serial.incoming.assign(many.begin(), many.end());
    EXPECT_EQ(engine.OnSerialEvent(kSerialEventRxChar), 200u);
    // 100 commands of two bytes give 200 bytes read, and one Recv and one Send line for each
    // command give 200 lines.
    EXPECT_EQ(log.lines.size(), 200u);
    EXPECT_EQ(serial.reads, 2);
}

// In P10 every split point of a stream must give the same replies as the stream in one piece.
// (P3 may not: an "X" takes the last complete load line that has arrived.)
TEST_F(EngineTest, RepliesDoNotDependOnWhereReadsSplit) {
    // The second stream has line ends and stray bytes between its commands, so a split can also
    // fall inside bytes that belong to none.
    const std::vector<std::pair<std::int32_t, std::string>> streams = {
        {0, "A50\rW100\rB\rs\rB\rD\rH\rO\rU\rI\rF\rB\r"},
        {1, "\r\nI\r\nzzW30\rB\r"},
    };
    for (const auto& [model, stream] : streams) {
        std::string whole;
        {
            FakeSerial port;
            CSimulator sim{EngineLinks{port, log, clock, beeper, clicks, random}};
            sim.m_nModel = model;
            port.incoming.assign(stream.begin(), stream.end());
            sim.OnSerialEvent(kSerialEventRxChar);
            whole = port.Sent();
        }
        // Without this a stream that gets no reply would pass, as silence equals silence at every
        // split.
        ASSERT_FALSE(whole.empty());
        // Running from 1 to size - 1 keeps both parts non-empty. The simulator is new each time,
        // because power set by W or A would otherwise carry over into the next replies.
        for (std::size_t split = 1; split < stream.size(); ++split) {
            FakeSerial port;
            CSimulator sim{EngineLinks{port, log, clock, beeper, clicks, random}};
            sim.m_nModel = model;
            port.incoming.assign(stream.begin(), stream.begin() + static_cast<long>(split));
            sim.OnSerialEvent(kSerialEventRxChar);
            port.incoming.assign(stream.begin() + static_cast<long>(split), stream.end());
            sim.OnSerialEvent(kSerialEventRxChar);
            EXPECT_EQ(port.Sent(), whole) << "model " << model << " split at " << split;
        }
    }
}

// Counts the characters behind the "Recv" prefix. They equal the bytes received only for Recv
// lines of plain ASCII: a byte of 0x80 or above is logged as two characters and a zero byte as
// none.
std::size_t LoggedRecvBytes(const std::vector<std::string>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                           [](std::size_t sum, const std::string& line) {
                               return sum + line.size() - Recv("").size();
                           });
}

TEST_F(EngineTest, OverflowIsLoggedAndDroppedAndTheNextCommandIsAnswered) {
    // One W and three queues full of digits without a CR, so the queue has to give up bytes
    // several times.
    const std::string flood = "W" + std::string(3 * kRxQueueLimit, '1');
    for (std::size_t at = 0; at < flood.size(); at += 1000) {
        Receive(flood.substr(at, 1000));
        ASSERT_LE(engine.m_rxQueue.Size(), kRxQueueLimit);
    }
    Receive("\rB\r");
    const std::vector<std::string> lines = TakeLines();
    // The last two lines are indexed and cut off below, so the test must stop here if they are
    // missing.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), Send("B000\r"));
    EXPECT_EQ(lines[lines.size() - 2], Recv("B\r"));
    // Every flooded byte reached the log, none twice; the W lost its CR to the overflow.
    std::vector<std::string> recvLines(lines.begin(), lines.end() - 2);
    EXPECT_EQ(LoggedRecvBytes(recvLines), flood.size());
    // Had the W still been in the queue, its digits would have set the largest power instead of
    // leaving 0.
    EXPECT_EQ(engine.m_nSetPower, 0);
    EXPECT_EQ(QueueText(), "\r");
}

TEST_F(EngineTest, LongSpanContinuesOnFurtherLines) {
    const std::string argument(kRecvLineSpanBytes + 100, '7');
    // L changes nothing and gets no reply, so the log holds Recv lines only. With letter and CR
    // the command is kRecvLineSpanBytes + 102 bytes long, which leaves 102 for the second line.
    Receive("L" + argument + "\r");
    const std::string whole = "L" + argument + "\r";
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], Recv(whole.substr(0, kRecvLineSpanBytes)));
    EXPECT_EQ(log.lines[1], Recv(whole.substr(kRecvLineSpanBytes)));
}

TEST_F(EngineTest, CommandTrickledOneByteAPieceIsFoundBehindBytesAhead) {
    Receive("zzW");
    // The queue ends at kRxQueueLimit - 4 bytes: 3 ahead, the limit less 10 digits, and 3 at the
    // end. It comes close to the limit without overflowing, so the W keeps its place and its value
    // saturates.
    for (int i = 0; i < kRxQueueLimit - 10; ++i) {
        Receive("5");
    }
    Receive("\rD\r");
    EXPECT_EQ(serial.Sent(), "n000\r");
    EXPECT_EQ(engine.m_nSetPower, 2147483647);
}

TEST_F(EngineTest, FullQueueOfLettersFedByteByByteStillFindsTheCr) {
    Receive(std::string(kRxQueueLimit, 'B'));
    // The queue is already full, so each further B forces older bytes out, and the limit is
    // checked after every one.
    for (int i = 0; i < 300; ++i) {
        Receive("B");
        ASSERT_LE(engine.m_rxQueue.Size(), kRxQueueLimit);
    }
    Receive("\r");
    // The letters left in the queue form one command up to the CR, with the later ones as its
    // argument, hence a single reply.
    EXPECT_EQ(serial.Sent(), "B000\r");
    EXPECT_TRUE(engine.m_rxQueue.Empty());
    // The last line is the Send line and is left out. The sum is the full queue, the 300 further
    // letters and the CR.
    EXPECT_EQ(LoggedRecvBytes({log.lines.begin(), log.lines.end() - 1}),
              static_cast<std::size_t>(kRxQueueLimit + 301));
}

}  // namespace

namespace {

TEST_F(EngineTest, ANotificationReadsOneShareOfAFloodAndLeavesTheRestWaiting) {
    std::string flood;
    while (flood.size() < 3 * kReadLimitPerEvent) {
        flood += "B\r";
    }
    serial.incoming.assign(flood.begin(), flood.end());
    // The rest stays at the port instead of in the queue, so a flood cannot hold the caller for
    // longer than one share.
    EXPECT_EQ(engine.OnSerialEvent(kSerialEventRxChar), kReadLimitPerEvent);
    EXPECT_EQ(serial.incoming.size(), flood.size() - kReadLimitPerEvent);
    // Every two bytes "B\r" bring the five bytes "B000\r", so the replies measure how many
    // commands have been handled.
    EXPECT_EQ(serial.Sent().size(), kReadLimitPerEvent / 2 * 5);
    // A return of 0 means that nothing was waiting, which ends the loop once the port is empty.
    while (engine.OnSerialEvent(kSerialEventRxChar) != 0) {
    }
    EXPECT_EQ(serial.Sent().size(), flood.size() / 2 * 5);
}

}  // namespace
