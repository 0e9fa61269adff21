/*
 * Checks how two replies to one command are compared and when a difference reaches the log.
 * SameReplyForm is first tried alone on pairs of replies, then a CReplyDiff is driven through
 * whole exchanges and the lines it logs are matched in full. The diff keeps state between calls: a
 * simulated reply waits for the bike's, and the next command or Settle reports it if the bike
 * stayed silent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/ReplyDiff.h"
#include "support/EngineFakes.h"

TEST(ReplyDiff, RepliesAreComparedInFormAndTheIdentityByteForByte) {
    const struct {
        const char* command;
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"H\r", "H072\r", "H185\r", true},
        {"M\r", "NR:61,SYST:120mmHg,DIAST:080mmHg,Puls:072/min\r",
         "NR:58,SYST:999mmHg,DIAST:999mmHg,Puls:130/min\r", true},
        {"W\r", "025\r\n", "100\r\n", true},
        {"H\r", "H072\r", "h072\r", false},  // reply letter
        {"H\r", "H072\r", "H72\r", false},   // length
        {"H\r", "H072\r", "H07 \r", false},  // a digit where a digit belongs
        {"W\r", "025\r\n", "025\r", false},  // terminator
        {"W\r", "025\r", "025\n", false},    // terminator
        {"B\r", "", "", true},
        {"I\r", "V02.04.03\r", "V02.04.03\r", true},
        {"I\r", "V02.04.03\r", "V02.04.04\r", false},  // identity: byte for byte
        {"I\r", "0900P10V243\r", "V02.04.03\r", false},
    };
    // Both orders are asked, since the answer must not depend on which side replied first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        EXPECT_EQ(SameReplyForm(c.command, c.first, c.second), c.same);
        EXPECT_EQ(SameReplyForm(c.command, c.second, c.first), c.same);
    }
}

namespace {

// The diff is built from the log and the clock, so it must stay declared after them: members are
// initialised in the order of their declaration.
struct DiffRig {
    RecordingLog log;
    FixedClock clock;
    CReplyDiff diff{log, clock};
};

}  // namespace

// Each case is one exchange: commands with the simulator's replies, the bike's replies, in the
// order the tap sees them.
TEST(ReplyDiff, ADiffLineWhereTheFormDiffersOrOnlyOneAnswers) {
    // The kind picks the CReplyDiff method to call and the text is its argument; Settle takes
    // none, so its text is ignored.
    struct Step {
        enum Kind { Command, Simulated, Device, Settle } kind;
        std::string text;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    } cases[] = {
        {"alike in form",
         {{Step::Command, "H\r"},
          {Step::Simulated, "H072\r"},
          {Step::Device, "H130\r"},
          {Step::Settle, ""}},
         {}},
        {"another identity",
         {{Step::Command, "I\r"}, {Step::Simulated, "V02.04.03\r"}, {Step::Device, "V03.00.01\r"}},
         {"12:00:05 - Diff: I\r: bike V03.00.01\r, Trevano V02.04.03\r"}},
        {"a reply in another form",
         {{Step::Command, "B\r"}, {Step::Simulated, "B025\r"}, {Step::Device, "B25\r\n"}},
         {"12:00:05 - Diff: B\r: bike B25\r\n, Trevano B025\r"}},
        {"only the bike answers",
         {{Step::Command, "W100\r"}, {Step::Device, "W100\r"}, {Step::Command, "B\r"}},
         {"12:00:05 - Diff: W100\r: bike W100\r, Trevano (no reply)"}},
        {"only Trevano answers: settled by the next command",
         {{Step::Command, "H\r"},
          {Step::Simulated, "H072\r"},
          {Step::Command, "D\r"},
          {Step::Simulated, "n061\r"},
          {Step::Device, "n060\r"}},
         {"12:00:05 - Diff: H\r: bike (no reply), Trevano H072\r"}},
        {"only Trevano answers: settled at the end",
         {{Step::Command, "H\r"}, {Step::Simulated, "H072\r"}, {Step::Settle, ""}},
         {"12:00:05 - Diff: H\r: bike (no reply), Trevano H072\r"}},
        {"a second reply of the bike",
         {{Step::Command, "H\r"},
          {Step::Simulated, "H072\r"},
          {Step::Device, "H072\r"},
          {Step::Device, "H072\r"}},
         {"12:00:05 - Diff: H\r: bike H072\r, Trevano (no reply)"}},
        {"the bike speaks before any command: nobody asked, so nothing differs",
         {{Step::Device, "\x85READY\r"}, {Step::Command, "B\r"}, {Step::Settle, ""}},
         {}},
        {"neither answers", {{Step::Command, "W100\r"}, {Step::Settle, ""}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that a reply still waiting at the end of one exchange cannot
        // pair up in the next.
        DiffRig rig;
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Command:
                    rig.diff.Command(step.text);
                    break;
                case Step::Simulated:
                    rig.diff.Simulated(step.text);
                    break;
                case Step::Device:
                    rig.diff.Device(step.text);
                    break;
                case Step::Settle:
                    rig.diff.Settle();
                    break;
            }
        }
        // The whole list is compared, so a case with no lines demands silence. Cases that end on a
        // bike reply, without Settle, also show that its line is logged as soon as that reply
        // arrives.
        EXPECT_EQ(rig.log.lines, c.lines);
    }
}
