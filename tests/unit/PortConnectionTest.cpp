// Opening and closing the port from an entry of the port list, and the controls' enabled states.
#include "EngineFixture.h"
#include "serial/PortConnection.h"

namespace {

using Texts = std::vector<std::string>;

// Fixture for opening and closing tests; the engine, the fake port and the log come from
// EngineTest, and this class adds the glue that OpenPortEntry needs.
class PortConnectionTest : public EngineTest {
protected:
    // Marks the fake port closed first, so a test can open again after an earlier success.
    // Received words go to the engine, and message texts pile up in messages, which is not cleared
    // between calls.
    OpenAttempt Open(std::string_view entry) {
        serial.open = false;
        return OpenPortEntry(
            entry, engine, serial, log, [this](std::uint32_t word) { engine.OnSerialEvent(word); },
            [this](std::string_view text) { messages.emplace_back(text); });
    }
    // Non-zero loads, so that ExpectLoadsZero can tell a reset from values that were never
    // touched.
    void GiveLoads() {
        engine.m_nSetPower = 100;
        engine.m_nActualPower = 75;
        engine.m_nStartLoad = 50;
    }
    void ExpectLoadsZero() const {
        EXPECT_EQ(engine.m_nSetPower, 0);
        EXPECT_EQ(engine.m_nActualPower, 0);
        EXPECT_EQ(engine.m_nStartLoad, 0);
    }

    Texts messages;
};

TEST_F(PortConnectionTest, OpensTheNumberedPortAtTheModelsSpeedAndLogsOneLine) {
    for (const auto& [model, baud, name] :
         {std::tuple{0, 2400, "Ergoline2.4K P10"}, std::tuple{1, 4800, "Ergosana4.8K P10"},
          std::tuple{2, 2400, "Ergometrics2.4K P3"}}) {
        engine.m_nModel = model;
        // The old line must be gone afterwards, which shows that opening empties the log before it
        // writes its own line. The calls are cleared as well, because they would add up over the
        // passes.
        log.lines = {"older line"};
        serial.calls.clear();
        GiveLoads();
        EXPECT_EQ(Open("/dev/ttyUSB0 - FTDI (COM12)"), OpenAttempt::Opened);
        // The number comes from COM12, not from the 0 in ttyUSB0. The order of the five steps is
        // part of the expectation.
        EXPECT_EQ(serial.calls, (Texts{"Open 12", "Setup " + std::to_string(baud) + " 8 0 0",
                                       "ClearAllError", "Configure 0", "Activate"}));
        EXPECT_EQ(log.lines, (Texts{std::string("串口已经打开(") + name + ",COM12)!"}));
        ExpectLoadsZero();
    }
}

TEST_F(PortConnectionTest, TakesTheNumberBehindALaterComWhenTheFirstHasNoDigit) {
    // The first COM is followed by A, so the search goes on to the second one and finds 4.
    EXPECT_EQ(Open("xCOMA yCOM4"), OpenAttempt::Opened);
    EXPECT_EQ(serial.calls.front(), "Open 4");
    EXPECT_EQ(log.lines, (Texts{"串口已经打开(Ergoline2.4K P10,COM4)!"}));
}

TEST_F(PortConnectionTest, LeadingZerosAreDropped) {
    EXPECT_EQ(Open("port COM007"), OpenAttempt::Opened);
    EXPECT_EQ(serial.calls.front(), "Open 7");
    EXPECT_EQ(log.lines, (Texts{"串口已经打开(Ergoline2.4K P10,COM7)!"}));
}

TEST_F(PortConnectionTest, PortZeroShowsTheMessageThenTriesAndFails) {
    log.lines = {"older line"};
    GiveLoads();
    // The message does not stop the attempt: the same five steps follow with port 0, and the
    // result is Failed rather than NotAttempted.
    EXPECT_EQ(Open("port COM0"), OpenAttempt::Failed);
    EXPECT_EQ(messages, (Texts{"错误串口号！"}));
    EXPECT_EQ(serial.calls,
              (Texts{"Open 0", "Setup 2400 8 0 0", "ClearAllError", "Configure 0", "Activate"}));
    EXPECT_EQ(log.lines, (Texts{"串口打开不成功!"}));
    ExpectLoadsZero();
}

TEST_F(PortConnectionTest, AFailedOpeningStillRunsEveryStepAndEmptiesTheLog) {
    serial.refuseOpen = true;
    log.lines = {"older line"};
    GiveLoads();
    EXPECT_EQ(Open("a (COM3)"), OpenAttempt::Failed);
    EXPECT_TRUE(messages.empty());
    // Open, Setup, ClearAllError, Configure and Activate, as in a successful opening; the refusal
    // does not cut the sequence short.
    EXPECT_EQ(serial.calls.size(), 5u);
    EXPECT_EQ(log.lines, (Texts{"串口打开不成功!"}));
    ExpectLoadsZero();
}

TEST_F(PortConnectionTest, AnEntryWithoutAPortNumberChangesNothing) {
    // No COM, COM without a digit behind it, and COM in lower case.
    for (const char* entry : {"no port here", "a (COM)", "a (com3)"}) {
        log.lines = {"older line"};
        GiveLoads();
        EXPECT_EQ(Open(entry), OpenAttempt::NotAttempted) << entry;
        // The calls are not cleared between passes, so a call made for an earlier entry would show
        // here too.
        EXPECT_TRUE(serial.calls.empty());
        EXPECT_EQ(log.lines, (Texts{"older line"}));
        EXPECT_EQ(engine.m_nSetPower, 100);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(PortConnectionTest, NoModelSelectedChangesNothing) {
    // The entry below has a usable number, so the missing model alone must prevent the attempt.
    engine.m_nModel = -1;
    EXPECT_EQ(Open("a (COM3)"), OpenAttempt::NotAttempted);
    EXPECT_TRUE(serial.calls.empty());
}

TEST_F(PortConnectionTest, OpeningAndClosingLeaveTheReceiveQueueAlone) {
    // Half a command. It has to survive opening, closing and opening again, so that the second
    // half completes it to W100.
    Receive("W1");
    EXPECT_EQ(Open("a (COM3)"), OpenAttempt::Opened);
    ClosePort(serial, log);
    EXPECT_EQ(QueueText(), "W1");
    EXPECT_EQ(Open("a (COM3)"), OpenAttempt::Opened);
    Receive("00\r");
    EXPECT_EQ(QueueText(), "");
    EXPECT_EQ(log.lines.back(), Recv("W100\r"));
}

TEST_F(PortConnectionTest, ClosingAddsItsLineWithoutClearingTheLog) {
    ASSERT_EQ(Open("a (COM3)"), OpenAttempt::Opened);
    ClosePort(serial, log);
    EXPECT_EQ(log.lines, (Texts{"串口已经打开(Ergoline2.4K P10,COM3)!", "串口成功关闭!"}));
    EXPECT_FALSE(serial.IsOpen());

    // Opening empties the log again, so the lines of the first round are missing from the second
    // expectation.
    ASSERT_EQ(Open("a (COM3)"), OpenAttempt::Opened);
    // A refused close logs the failure and leaves the port open.
    serial.refuseClose = true;
    ClosePort(serial, log);
    EXPECT_EQ(log.lines, (Texts{"串口已经打开(Ergoline2.4K P10,COM3)!", "串口关闭不成功!"}));
    EXPECT_TRUE(serial.IsOpen());
}

TEST(ControlStatesForTest, FollowThePortStateAndTheSelections) {
    struct Case {
        bool open;
        std::int32_t model;
        std::int32_t port;
        PortControlStates states;
    };
    // While the port is closed, the fourth state is true with a model and a port selected and
    // turns false when one of them is -1. While it is open, the selections make no difference: 0,
    // 0 and -1, -1 give the same states.
    const Case cases[] = {
        {false, 0, 0, {true, true, true, true, false, false}},
        {false, -1, 0, {true, true, true, false, false, false}},
        {false, 2, -1, {true, true, true, false, false, false}},
        {true, 0, 0, {false, false, false, false, true, true}},
        {true, -1, -1, {false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlStatesFor(c.open, c.model, c.port), c.states)
            << c.open << " " << c.model << " " << c.port;
    }
}

}  // namespace
