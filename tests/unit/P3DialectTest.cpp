/*
 * Feeds received bytes to the engine with model 2 selected and checks everything that follows from
 * them: the bytes sent back, the log lines, the set and actual power and what stays in the receive
 * queue. A parameterized suite starts from fixed values and plays exchanges around the X command,
 * whose load comes in a line of its own, possibly in a later notification. Separate tests cover
 * the queries, the commands s, S and F, and a load that arrives byte by byte.
 */
#include "EngineFixture.h"

namespace {

class P3Test : public EngineTest {
protected:
    P3Test() { engine.m_nModel = 2; }
};

struct P3Exchange {
    const char* name;
    // Each element goes to Receive on its own, so a command split over two elements reaches the
    // engine in two parts.
    std::vector<std::string> notifications;
    // Compared as a whole, so an extra, missing or reordered log line fails the case.
    std::vector<std::string> lines;
    std::string sent;
    std::int32_t setPower;
    std::int32_t actualPower;
    // Bytes not consumed by the end; empty when the engine took everything.
    std::string queueLeft;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a byte
// dump, so it has to stay in the namespace of P3Exchange.
void PrintTo(const P3Exchange& c, std::ostream* os) { *os << c.name; }

class P3Exchanges : public P3Test, public ::testing::WithParamInterface<P3Exchange> {};

TEST_P(P3Exchanges, AnswersByteForByte) {
    const P3Exchange& c = GetParam();
    // A case that still expects 200 afterwards shows that the exchange left that value alone; the
    // cadence of 60 is what D reports as n060.
    engine.m_nActualPower = 200;
    engine.m_nSetPower = 200;
    engine.m_nCadence = 60;
    for (const std::string& bytes : c.notifications) {
        Receive(bytes);
    }
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(serial.Sent(), c.sent);
    EXPECT_EQ(engine.m_nSetPower, c.setPower);
    EXPECT_EQ(engine.m_nActualPower, c.actualPower);
    EXPECT_EQ(QueueText(), c.queueLeft);
}

// The first line behind X\r is the load. Loads above 25 bring the actual power to 25, while 25 and
// below leave it at 200. D in the place of the load is swallowed and reads as 0, but behind a
// complete load it is answered. In LoadLineCutAt255, 254 spaces and the 1 fill 255 characters, so
// the 2 is lost and the load is 1. Names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    P3, P3Exchanges,
    ::testing::Values(
        P3Exchange{
            "XWithLoadLine", {"X\r100\r"}, {Recv("X\r"), Send("100\r\n")}, "100\r\n", 100, 25, ""},
        P3Exchange{"XWaitsForLoadLine",
                   {"X\r", "80\r"},
                   {Recv("X\r"), Recv("X\r"), Send("080\r\n")},
                   "080\r\n",
                   80,
                   25,
                   ""},
        P3Exchange{
            "DigitsBeforeOwnCrAreNoLoadLine", {"X100\r"}, {Recv("X100\r")}, "", 200, 200, "X100\r"},
        P3Exchange{
            "X25KeepsActual", {"X\r25\r"}, {Recv("X\r"), Send("025\r\n")}, "025\r\n", 25, 200, ""},
        P3Exchange{"X150DropsActual",
                   {"X\r150\r"},
                   {Recv("X\r"), Send("150\r\n")},
                   "150\r\n",
                   150,
                   25,
                   ""},
        P3Exchange{"LaterXTakesOver",
                   {"X\r30\rX\r40\r"},
                   {Recv("X\r"), Send("040\r\n")},
                   "040\r\n",
                   40,
                   25,
                   ""},
        P3Exchange{"TwoLoadLinesGiveTheFirst",
                   {"X\r5\r7\r"},
                   {Recv("X\r"), Send("005\r\n")},
                   "005\r\n",
                   5,
                   200,
                   ""},
        P3Exchange{"CommandInsideLoadLineSwallowed",
                   {"X\rD\r50\r"},
                   {Recv("X\r"), Send("000\r\n")},
                   "000\r\n",
                   0,
                   200,
                   ""},
        P3Exchange{"CommandBehindLoadLineAnswered",
                   {"X\r100\rD\r"},
                   {Recv("X\r"), Send("100\r\n"), Recv("D\r"), Send("n060\r")},
                   "100\r\nn060\r",
                   100,
                   25,
                   ""},
        P3Exchange{"CommandWaitsBehindIncompleteX",
                   {"X\r", "D\r", "50\r"},
                   {Recv("X\r"), Recv("X\r"), Recv("X\r"), Send("000\r\n")},
                   "000\r\n",
                   0,
                   200,
                   ""},
        P3Exchange{"NegativeLoadLine",
                   {"X\r-5\r"},
                   {Recv("X\r"), Send("-05\r\n")},
                   "-05\r\n",
                   -5,
                   200,
                   ""},
        P3Exchange{"LoadLineCutAt255",
                   {"X\r" + std::string(254, ' ') + "12\r"},
                   {Recv("X\r"), Send("001\r\n")},
                   "001\r\n",
                   1,
                   200,
                   ""},
        P3Exchange{"ArgumentOfOtherCommandsIgnored",
                   {"Iabc\r"},
                   {Recv("Iabc\r"), Send("0900P03V243\r")},
                   "0900P03V243\r",
                   200,
                   200,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct P3Query {
    const char* command;
    std::string reply;
};

TEST_F(P3Test, QueriesReadTheCurrentValues) {
    // Values below 100 show the padding: 75 goes out as 075 and 60 as n060, whereas M writes the
    // cadence with two digits.
    engine.m_nActualPower = 75;
    engine.m_nCadence = 60;
    engine.m_nSystolic = 120;
    engine.m_nDiastolic = 80;
    engine.m_nHeartRate = 72;
    for (const P3Query& q :
         {P3Query{"W\r", "075\r\n"}, P3Query{"D\r", "n060\r"}, P3Query{"H\r", "H072\r"},
          P3Query{"M\r", "NR:60,SYST:120mmHg,DIAST:080mmHg,Puls:072/min\r"},
          P3Query{"I\r", "0900P03V243\r"}}) {
        Receive(q.command);
        // Taking the output in each pass keeps one query's bytes and log lines out of the next
        // comparison.
        EXPECT_EQ(TakeSent(), q.reply) << q.command;
        EXPECT_EQ(TakeLines(), (std::vector<std::string>{Recv(q.command), Send(q.reply)}));
    }
    EXPECT_EQ(engine.m_nSetPower, 0);
}

// Without a measurement both pressures read 999, and a cadence of zero is written as 00.
TEST_F(P3Test, MBeforeAnyMeasurement) {
    engine.m_nHeartRate = 72;
    Receive("M\r");
    EXPECT_EQ(serial.Sent(), "NR:00,SYST:999mmHg,DIAST:999mmHg,Puls:072/min\r");
}

TEST_F(P3Test, StartLoadAndReset) {
    engine.m_nSetPower = -10;
    engine.m_nActualPower = -10;
    // The small s lifts the negative set power to 0 without a click; only the capital S leaves one
    // pending.
    Receive("s\r");
    EXPECT_EQ(engine.m_nSetPower, 0);
    EXPECT_EQ(clicks.pending, 0);
    Receive("S\r");
    EXPECT_EQ(clicks.pending, 1);
    // Values other than zero go in first, so that the zeros checked below can only come from F.
    engine.m_nSetPower = 100;
    engine.m_bRamping = true;
    engine.m_nBpState = 2;
    Receive("F\r");
    EXPECT_EQ(engine.m_nSetPower, 0);
    EXPECT_EQ(engine.m_nActualPower, 0);
    EXPECT_EQ(engine.m_nBpState, 0);
    EXPECT_FALSE(engine.m_bRamping);
    EXPECT_TRUE(serial.Sent().empty());
}

TEST_F(P3Test, IncompleteXKeepsWaitingAsBytesTrickle) {
    Receive("X\r");
    for (const char c : std::string("1a2b")) {
        Receive(std::string(1, c));
    }
    EXPECT_TRUE(serial.Sent().empty());
    // The load line is now 1a2b3, read as 1 because the number ends at the first letter. X, four
    // single bytes and this one make six attempts.
    Receive("3\r");
    EXPECT_EQ(serial.Sent(), "001\r\n");
    EXPECT_EQ(log.lines.size(), 7u);  // one "Recv" per attempt, then the reply
    EXPECT_TRUE(engine.m_rxQueue.Empty());
}

}  // namespace
