// What the station's line settings, as the virtual port tells them, do to the log and the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "control/LineCheck.h"
#include "engine/records/LogLine.h"

namespace {

// The lines as the window shows them, and the news each "Line" record told.
class LineLog final : public IOperationLog {
public:
    void AppendLog(std::string line) override { lines.push_back(std::move(line)); }
    void ClearLog() override {}
    // Keeps both forms of a record: the finished line in lines, in one order with the plain text
    // of AppendLog, and for kLine the pair "station/ergometer", such as "9600 8N1/2400 8N1".
    void Record(const LogRecord& record) override {
        if (record.kind == RecordKind::kLine) {
            told.push_back(std::string(record.bytes) + "/" + std::string(record.ergometer));
        }
        lines.push_back(LogLine(record));
    }
    std::vector<std::string> lines;
    std::vector<std::string> told;
};

// The first value is the speed, the second tells whether there are two stop bits. This one equals
// what the fixture passes to Setup, so it counts as the matching line.
const SeenLine kErgometer{2400, false};
const SeenLine kFast{9600, false};
const SeenLine kTwoStops{2400, true};

// Puts CLineCheck between a fake port and the test, which plays both the station that sends and
// the engine that reads.
class LineCheckTest : public ::testing::Test {
protected:
    LineCheckTest() {
        // Sets the ergometer's line, against which each line seen from the station is compared.
        line.Setup(2400, 8, kParityNone, kOneStopBit);
        line.SetWrongBytesHandler(
            [this](const SeenLine& station, const SeenLine&) { wrong.push_back(station); });
    }

    // The station sends `bytes`; what the engine reads of them.
    std::string Arrive(const std::string& bytes) {
        port.incoming.insert(port.incoming.end(), bytes.begin(), bytes.end());
        // One call reads at most 256 bytes; anything beyond would stay at the port for the next
        // call.
        std::string read(256, '\0');
        std::uint32_t count = 0;
        line.Read(read.data(), static_cast<std::uint32_t>(read.size()), &count, nullptr,
                  kSerialNoTimeout);
        return read.substr(0, count);
    }

    FakeSerial port;
    LineLog log;
    FixedClock clock;
    // Declared after port, log and clock, because members are built in this order and the check is
    // given all three.
    CLineCheck line{port, log, clock};
    std::vector<std::string>& told = log.told;
    std::vector<SeenLine> wrong;
};

TEST_F(LineCheckTest, TheLinesTextShowsSpeedAndStopBits) {
    EXPECT_EQ(LineText(kErgometer), "2400 8N1");
    EXPECT_EQ(LineText(kTwoStops), "2400 8N2");
    EXPECT_EQ(LineText({31250, true}), "31250 8N2");
}

TEST_F(LineCheckTest, OffLogsNothingAndPassesEveryByte) {
    line.StationOpened();
    // Seeing the line does not call the handler yet. The read that follows does, which is why one
    // Arrive gives one entry in wrong.
    line.StationLineSeen(kFast);
    EXPECT_EQ(Arrive("H\r"), "H\r");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(wrong, std::vector<SeenLine>{kFast}) << "expectations hear of it in every mode";
    EXPECT_EQ(line.StationLine(), kFast);
}

TEST_F(LineCheckTest, CheckTellsEachChangeToAndFromTheErgometersLine) {
    // Only changes are told: five notices give three lines, as the first matches the setup and the
    // second kFast repeats the one before. The return to 2400 8N1 is a change too and gets its own
    // line.
    line.SetMode(LineMode::kCheck);
    line.StationOpened();
    line.StationLineSeen(kErgometer);  // as the port was set up: nothing to tell
    line.StationLineSeen(kFast);
    line.StationLineSeen(kFast);
    EXPECT_EQ(Arrive("H\r"), "H\r");
    line.StationLineSeen(kTwoStops);
    line.StationLineSeen(kErgometer);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "12:00:05 - Line: the station's line is 9600 8N1, the ergometer's "
                             "2400 8N1",
                             "12:00:05 - Line: the station's line is 2400 8N2, the ergometer's "
                             "2400 8N1",
                             "12:00:05 - Line: the station's line matches the ergometer's 2400 8N1",
                         }));
    EXPECT_EQ(told, (std::vector<std::string>{"9600 8N1/2400 8N1", "2400 8N2/2400 8N1",
                                              "2400 8N1/2400 8N1"}));
}

TEST_F(LineCheckTest, ANewStationStartsAfreshAndCheckTurnedOnTellsAtOnce) {
    line.StationOpened();
    line.StationLineSeen(kFast);
    // The wrong line was seen while the mode was off, so turning the check on has to tell it
    // without waiting for a new notice.
    line.SetMode(LineMode::kCheck);
    ASSERT_EQ(told.size(), 1u);
    line.StationClosed();
    EXPECT_FALSE(line.StationOpen());
    EXPECT_EQ(line.StationLine(), kFast) << "the last station's line stays shown";
    // The port is set back to the ergometer's line for the next station, which is not told so.
    line.StationOpened();
    // Although the last station was at 9600, this brings no "matches" line, since the state starts
    // anew with each station. The same kFast is then told a second time.
    line.StationLineSeen(kErgometer);
    line.StationLineSeen(kFast);
    EXPECT_EQ(told, (std::vector<std::string>{"9600 8N1/2400 8N1", "9600 8N1/2400 8N1"}));
}

TEST_F(LineCheckTest, StrictDropsBytesAtWrongSettingsAndLogsThemAsReceived) {
    line.SetMode(LineMode::kStrict);
    line.StationOpened();
    line.StationLineSeen(kFast);
    // Drops what the change of line may have logged, so that only the lines of the reads are
    // compared.
    log.lines.clear();
    // The bytes are taken from the port, but the reader gets a count of 0. The log shows them in a
    // Recv line and then their number: 4, because 0xE9 is one byte although its text takes two.
    EXPECT_EQ(Arrive("B\rW\xE9"), "");
    EXPECT_EQ(Arrive("H"), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "12:00:05 - Recv: B\rW\xC3\xA9",
                             "12:00:05 - Line: 4 bytes at 9600 8N1 not understood",
                             "12:00:05 - Recv: H",
                             "12:00:05 - Line: 1 byte at 9600 8N1 not understood",
                         }));
    line.StationLineSeen(kErgometer);
    log.lines.clear();
    EXPECT_EQ(Arrive("H\r"), "H\r");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(LineCheckTest, ANewPortShowsNoStationUntilOneOpensIt) {
    line.StationOpened();
    // No byte is read before the port closes, so the handler is not called for this line. After
    // reopening no station line is known, and the bytes pass without a call as well.
    line.StationLineSeen(kFast);
    line.Close(0);
    EXPECT_FALSE(line.StationOpen());
    line.Open(1, nullptr);
    EXPECT_FALSE(line.StationLine());
    EXPECT_EQ(Arrive("H\r"), "H\r");
    EXPECT_TRUE(wrong.empty());
}

TEST(LineModeWords, ParseBackAndRefuseOthers) {
    // Each word must lead back to its mode. The match is exact, so "Check" with a capital is
    // refused like an unknown word.
    for (const LineMode mode : {LineMode::kOff, LineMode::kCheck, LineMode::kStrict}) {
        EXPECT_EQ(ParseLineMode(LineModeWord(mode)), mode);
    }
    EXPECT_FALSE(ParseLineMode("on"));
    EXPECT_FALSE(ParseLineMode("Check"));
}

}  // namespace
