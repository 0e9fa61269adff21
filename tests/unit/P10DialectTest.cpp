/*
 * Checks the P10 commands one at a time: a case loads the engine's values, sends one command and
 * compares log, reply, every loaded value, pending clicks and the emptied queue. Comparing all
 * values also catches a command that changes something it should leave alone. The tests behind the
 * table cover what needs more than one step: a reset during a blood pressure measurement, a
 * failing write and the time stamps.
 */
#include "EngineFixture.h"

namespace {

// The defaults are an engine at rest. The two pressures start at kNoValue, which O and U report as
// 999 until a measurement has ended.
struct Values {
    std::int32_t setPower = 0;
    std::int32_t actualPower = 0;
    std::int32_t startLoad = 0;
    std::int32_t cadence = 0;
    std::int32_t heartRate = 0;
    std::int32_t systolic = kNoValue;
    std::int32_t diastolic = kNoValue;
    bool ramping = false;
};

struct P10Case {
    const char* name;
    std::int32_t model;
    Values before;
    std::string command;
    std::string reply;  // "" when the command is not answered
    Values after;
    // S leaves one click pending even when the load stays as it is; s leaves none.
    int clicks = 0;
};

void PrintTo(const P10Case& c, std::ostream* os) { *os << c.name; }

class P10Cases : public EngineTest, public ::testing::WithParamInterface<P10Case> {
protected:
    // Writes the engine's fields directly, without commands. A field added to Values has to be
    // added here and in ExpectValues, or the cases would pass without checking it.
    void Load(const Values& v) {
        engine.m_nSetPower = v.setPower;
        engine.m_nActualPower = v.actualPower;
        engine.m_nStartLoad = v.startLoad;
        engine.m_nCadence = v.cadence;
        engine.m_nHeartRate = v.heartRate;
        engine.m_nSystolic = v.systolic;
        engine.m_nDiastolic = v.diastolic;
        engine.m_bRamping = v.ramping;
    }
    void ExpectValues(const Values& v) {
        EXPECT_EQ(engine.m_nSetPower, v.setPower);
        EXPECT_EQ(engine.m_nActualPower, v.actualPower);
        EXPECT_EQ(engine.m_nStartLoad, v.startLoad);
        EXPECT_EQ(engine.m_nCadence, v.cadence);
        EXPECT_EQ(engine.m_nHeartRate, v.heartRate);
        EXPECT_EQ(engine.m_nSystolic, v.systolic);
        EXPECT_EQ(engine.m_nDiastolic, v.diastolic);
        EXPECT_EQ(engine.m_bRamping, v.ramping);
    }
};

TEST_P(P10Cases, AnswersAndChangesStateExactly) {
    const P10Case& c = GetParam();
    engine.m_nModel = c.model;
    Load(c.before);
    Receive(c.command);
    // The command is logged as received whether or not it is answered, and its line comes before
    // that of the reply.
    std::vector<std::string> expected{Recv(c.command)};
    if (!c.reply.empty()) {
        expected.push_back(Send(c.reply));
    }
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(serial.Sent(), c.reply);
    ExpectValues(c.after);
    EXPECT_EQ(clicks.pending, c.clicks);
    EXPECT_TRUE(engine.m_rxQueue.Empty());
}

// The start load comes last here, unlike in the struct, because few cases set it. For S and s it
// is compared with the set power, not the actual: V(60, 20, false, 50) stays as it is although 20
// is below 50, while V(10, 20, false, 50) becomes 50 and 50.
Values V(std::int32_t set, std::int32_t actual, bool ramping = false, std::int32_t start = 0) {
    Values v;
    v.setPower = set;
    v.actualPower = actual;
    v.ramping = ramping;
    v.startLoad = start;
    return v;
}

Values Readings(std::int32_t cadence, std::int32_t heart, std::int32_t sys, std::int32_t dia) {
    Values v;
    v.cadence = cadence;
    v.heartRate = heart;
    v.systolic = sys;
    v.diastolic = dia;
    return v;
}

// A W above 25 puts the actual power at 25, from below (0) as from above (200); a W of 25 or less
// leaves it. Arguments are cut at 255 characters: 255 zeros and 77 give 0, but 253 zeros and 77
// just fit and give 77. Numbers in replies are padded to three characters, a minus sign included,
// so -5 reads B-05, and 1000 takes four. F clears both powers and the ramping but keeps the start
// load.
INSTANTIATE_TEST_SUITE_P(
    P10, P10Cases,
    ::testing::Values(
        P10Case{"W100FromRest", 0, V(0, 0), "W100\r", "", V(100, 25, true)},
        P10Case{"W25KeepsActual", 0, V(0, 10), "W25\r", "", V(25, 10, true)},
        P10Case{"W150DropsActualTo25", 0, V(200, 200), "W150\r", "", V(150, 25, true)},
        P10Case{"WWithoutDigits", 0, V(50, 50), "W\r", "", V(0, 50, true)},
        P10Case{"WLeadingBlank", 0, V(0, 0), "W 80\r", "", V(80, 25, true)},
        P10Case{"WStopsAtLetter", 0, V(0, 0), "W1O0\r", "", V(1, 0, true)},
        P10Case{"WNegative", 0, V(0, 0), "W-5\r", "", V(-5, 0, true)},
        P10Case{"WSaturates", 0, V(0, 0), "W99999999999\r", "", V(2147483647, 25, true)},
        P10Case{"WArgumentCutAt255", 0, V(0, 0), "W" + std::string(255, '0') + "77\r", "",
                V(0, 0, true)},
        P10Case{"WArgumentOf255Kept", 0, V(0, 0), "W" + std::string(253, '0') + "77\r", "",
                V(77, 25, true)},
        P10Case{"LChangesNothing", 0, V(30, 40), "L123\r", "", V(30, 40)},
        P10Case{"ASetsStartLoad", 0, V(0, 0), "A50\r", "", V(0, 0, false, 50)},
        P10Case{"SRaisesToStartLoadAndClicks", 0, V(10, 20, false, 50), "S\r", "",
                V(50, 50, false, 50), 1},
        P10Case{"SAtStartLoadStillClicks", 0, V(60, 20, false, 50), "S\r", "", V(60, 20, false, 50),
                1},
        P10Case{"sRaisesWithoutClick", 0, V(10, 20, true, 50), "s\r", "", V(50, 50, true, 50)},
        P10Case{"sAboveStartLoadDoesNothing", 0, V(60, 20, false, 50), "s\r", "",
                V(60, 20, false, 50)},
        P10Case{"FResets", 0, V(100, 75, true, 40), "F\r", "", V(0, 0, false, 40)},
        P10Case{"BReportsActualNotSet", 0, V(100, 25), "B\r", "B025\r", V(100, 25)},
        P10Case{"BWide", 0, V(1000, 1000), "B\r", "B1000\r", V(1000, 1000)},
        P10Case{"BNegative", 0, V(-5, -5), "B\r", "B-05\r", V(-5, -5)},
        P10Case{"DAnswersWithLowerN", 0, Readings(61, 0, 999, 999), "D\r", "n061\r",
                Readings(61, 0, 999, 999)},
        P10Case{"H", 0, Readings(0, 72, 999, 999), "H\r", "H072\r", Readings(0, 72, 999, 999)},
        P10Case{"OBeforeMeasurement", 0, Values{}, "O\r", "O999\r", Values{}},
        P10Case{"UBeforeMeasurement", 0, Values{}, "U\r", "U999\r", Values{}},
        P10Case{"OU", 0, Readings(0, 0, 125, 98), "O\r", "O125\r", Readings(0, 0, 125, 98)},
        P10Case{"U", 0, Readings(0, 0, 125, 98), "U\r", "U098\r", Readings(0, 0, 125, 98)},
        P10Case{"IModel0", 0, Values{}, "I\r", "V02.04.03\r", Values{}},
        P10Case{"IModel1", 1, Values{}, "I\r", "0900P10V243\r", Values{}},
        P10Case{"IArgumentIgnored", 1, Values{}, "Ixyz\r", "0900P10V243\r", Values{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FDuringMeasurementStopsTheCycleAndKeepsReadings) {
    // The script has to be in place before the measurement starts, so that the drawn values, and
    // with them the pressure after two ticks, are known.
    random.script = {0, 0};  // D = 30, P = 180
    engine.OnBnClickedMeasureBp();
    engine.OnTimer();
    engine.OnTimer();
    ASSERT_EQ(engine.m_nCuffPressure, 24);
    Receive("F\r");
    EXPECT_EQ(engine.m_nBpState, 0);
    // A further tick shows that the cycle has really stopped: the cuff stays at 24 instead of
    // rising, and no reading appears.
    engine.OnTimer();
    EXPECT_EQ(engine.m_nCuffPressure, 24);
    EXPECT_EQ(engine.m_nSystolic, kNoValue);
    EXPECT_EQ(engine.m_nDiastolic, kNoValue);
}

TEST_F(EngineTest, FailedWriteStillLogsItsSendLine) {
    // The count in the Send line is what the port took, not the length of the reply, so a failed
    // write shows as 0 bytes.
    serial.failWrites = true;
    Receive("H\r");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{Recv("H\r"), "12:00:05 - Send: H000\r(0 bytes)"}));
}

TEST_F(EngineTest, SendLineCarriesTheStampOfTheCommand) {
    // Single digits in all three parts show that each is padded to two places.
    clock.now = {9, 3, 7};
    Receive("B\r");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"09:03:07 - Recv: B\r",
                                                   "09:03:07 - Send: B000\r(5 bytes)"}));
}

// The stamp's text is kept from line to line while the second stays: each line must still show
// the second it is made in, also when the clock steps back or out of range.
TEST_F(EngineTest, EachLineIsStampedWithItsOwnSecond) {
    // Seconds, minutes and hours each change alone at least once, so a kept stamp that compares
    // only some of them would show an old time. An hour of 123 makes the text longer, and the next
    // entry must return to the short form.
    const std::pair<TimeOfDay, std::string> stamps[] = {
        {{9, 3, 7}, "09:03:07"},    {{9, 3, 7}, "09:03:07"},  {{9, 3, 8}, "09:03:08"},
        {{9, 4, 8}, "09:04:08"},    {{10, 4, 8}, "10:04:08"}, {{9, 3, 7}, "09:03:07"},
        {{123, 4, 5}, "123:04:05"}, {{9, 3, 7}, "09:03:07"},  {{0, 0, 0}, "00:00:00"},
        {{23, 59, 59}, "23:59:59"},
    };
    for (const auto& [now, stamp] : stamps) {
        // Only the log is emptied; the engine stays the same, as the text it keeps between lines
        // is what is tested.
        log.lines.clear();
        clock.now = now;
        Receive("B\r");
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], stamp + " - Recv: B\r");
        EXPECT_EQ(log.lines[1], stamp + " - Send: B000\r(5 bytes)");
    }
}

}  // namespace
