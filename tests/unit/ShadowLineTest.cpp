#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RandomSource.h"
#include "engine/Simulator.h"
#include "station/qt/ShadowLine.h"
#include "support/EngineFakes.h"
#include "support/FakeSerial.h"

namespace {

// A simulator in the shadow role on a station's line, recording what the shadow hands on.
struct ShadowRig {
    // The callbacks capture this, so a rig must stay where it was built and not be copied or
    // moved.
    ShadowRig() {
        shadow.SetHeard([this](std::string_view bytes) { heard += bytes; });
        shadow.SetAnswered([this](std::string_view bytes) { answered.emplace_back(bytes); });
        shadow.SetFramed([this](std::string_view text) {
            framed.emplace_back(text);
            // Notes how many log lines exist when a command is reported. If each report precedes
            // its own Recv line, entry i holds i.
            linesBeforeFramed.push_back(log.lines.size());
        });
    }
    // The bytes are queued before the event is raised, because the engine collects them while
    // handling it.
    void StationSends(const std::string& bytes) {
        line.incoming.insert(line.incoming.end(), bytes.begin(), bytes.end());
        engine.OnSerialEvent(kSerialEventRxChar);
    }

    // Declaration order matters here: shadow is built from line and log, and engine from shadow,
    // so each must come after what it uses.
    FakeSerial line;
    RecordingLog log;
    CShadowLine shadow{line, log};
    FixedClock clock;
    SilentBeeper beeper;
    QueuedClicks clicks;
    CLcgRandom random;
    CSimulator engine{EngineLinks{shadow, shadow, clock, beeper, clicks, random}};
    std::string heard;
    std::vector<std::string> answered;
    std::vector<std::string> framed;
    std::vector<std::size_t> linesBeforeFramed;
};

}  // namespace

// In the second case the 100 after X gets neither a Recv line nor a framed call, yet heard still
// contains it, since heard collects the raw bytes. The F case shows a command that is framed and
// logged without any answer.
TEST(ShadowLine, TheSimulatorHearsTheStationAndAnswersNobody) {
    struct Case {
        std::int32_t model;
        std::string station;
        std::vector<std::string> recv;
        std::vector<std::string> answered;
    };
    const std::vector<Case> cases{
        {0, "W100\rB\rI\r", {"W100\r", "B\r", "I\r"}, {"B025\r", "V02.04.03\r"}},
        {2, "X\r100\rW\rI\r", {"X\r", "W\r", "I\r"}, {"100\r\n", "025\r\n", "0900P03V243\r"}},
        {0, "F\r", {"F\r"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        ShadowRig rig;
        // Set before any byte arrives, because the model decides how input is cut into commands
        // and what the answers look like.
        rig.engine.m_nModel = c.model;
        rig.StationSends(c.station);
        EXPECT_EQ(rig.heard, c.station);
        EXPECT_EQ(rig.answered, c.answered);
        EXPECT_TRUE(rig.line.replies.empty());
        std::vector<std::string> expected;
        for (const std::string& recv : c.recv) {
            expected.push_back("12:00:05 - Recv: " + recv);
        }
        // Replies that were never sent get no "Send" line.
        EXPECT_EQ(rig.log.lines, expected);
        // Each command is told before its line.
        EXPECT_EQ(rig.framed, c.recv);
        for (std::size_t i = 0; i < rig.linesBeforeFramed.size(); ++i) {
            EXPECT_EQ(rig.linesBeforeFramed[i], i);
        }
    }
}

// Its replies reach no station, so its log takes no "Send" line of theirs (the simulator makes
// none); every line it is given passes as it is, and nothing reaches the station's line.
TEST(ShadowLine, TakesTheRepliesAndPassesEveryLine) {
    FakeSerial line;
    RecordingLog log;
    CShadowLine shadow(line, log);
    EXPECT_FALSE(shadow.TakesReplyLines());
    EXPECT_TRUE(log.TakesReplyLines());
    std::uint32_t written = 0;
    EXPECT_EQ(shadow.Write("B025\r", 5, &written, nullptr, kSerialNoTimeout), 0);
    EXPECT_EQ(written, 5u);
    shadow.AppendLog("12:00:05 - Send: B025\r(5 bytes)");
    shadow.AppendLog("12:00:05 - Dev: B025\r(5 bytes)");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"12:00:05 - Send: B025\r(5 bytes)",
                                                   "12:00:05 - Dev: B025\r(5 bytes)"}));
    EXPECT_TRUE(line.replies.empty());
}

// The ergometer hears a burst as the line gave it, not in the simulator's reads of 256 bytes, and
// at the simulator's limit of a notification nothing heard waits behind it for one that may not
// come: the rest stays on the line, for the next notification.
TEST(ShadowLine, TheStationIsHeardInOnePiecePerReadOfTheLine) {
    struct Case {
        std::size_t queries;
        std::vector<std::size_t> heardPerNotification;
    };
    constexpr std::size_t kLimit = kReadLimitPerEvent;
    const std::vector<Case> cases{
        {1, {2}},
        {500, {1000}},
        {kLimit / 2 + 50, {kLimit, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queries);
        ShadowRig rig;
        std::vector<std::size_t> pieces;
        rig.shadow.SetHeard([&](std::string_view bytes) {
            rig.heard += bytes;
            pieces.push_back(bytes.size());
        });
        std::string burst;
        for (std::size_t i = 0; i < c.queries; ++i) {
            burst += "H\r";
        }
        rig.line.incoming.assign(burst.begin(), burst.end());
        std::vector<std::size_t> left;
        for (std::size_t n = 0; n < c.heardPerNotification.size(); ++n) {
            rig.engine.OnSerialEvent(kSerialEventRxChar);
            left.push_back(rig.line.incoming.size());
        }
        EXPECT_EQ(pieces, c.heardPerNotification);
        EXPECT_EQ(rig.heard, burst);
        EXPECT_EQ(left.back(), 0u);
        EXPECT_EQ(rig.framed.size(), c.queries);
        EXPECT_EQ(rig.answered.size(), c.queries);
    }
}
