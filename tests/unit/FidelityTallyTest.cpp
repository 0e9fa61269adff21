// The fidelity tally: what the commands of a tap or replay, their differences and reply times
// add up to; and what the reply comparison tells it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "output/FidelityTally.h"
#include "output/ReplyDiff.h"
#include "support/EngineFakes.h"

namespace {

using Difference = CFidelityTally::Difference;
using Calls = std::function<void(CFidelityTally&)>;

// Each expected text starts with this. The name inside it is the one the tests pass to the
// constructor, so the two must be changed together.
const std::string kHeading =
    "Fidelity to the bike (Trevano: the simulator in shadow), per letter; reply times as median, "
    "95th percentile:\n";

// Each row feeds a new tally and compares its whole text, so the order of letters, the counts and
// the spacing are all checked at once.
TEST(FidelityTally, TextOfARun) {
    const struct {
        const char* name;
        Calls calls;
        std::string text;
    } cases[] = {
        {"no command", [](CFidelityTally&) {}, kHeading + "  no command\n"},
        {"seen, answered, alike, different, by letter in order",
         [](CFidelityTally& t) {
             // An answered command with no difference counts as alike.
             t.Command("H\r", true, std::nullopt);
             t.Command("H\r", true, Difference{"H72\r", "H000\r"});
             // The bike's reply comes first, then the simulator's, and no value means that side
             // gave none. B is told after H here but listed before it, as the text goes by letter.
             t.Command("B\r", false, Difference{std::nullopt, "B025\r"});
             t.Command("W100\r", true, Difference{"OK\r", std::nullopt});
             // Neither answered nor different, so it is only seen. That is why W shows 2 seen but
             // 0 alike and 1 different: alike is not simply what is left over.
             t.Command("W100\r", false, std::nullopt);
         },
         kHeading +
             "  B: 1 seen, 0 answered by the bike, 0 alike, 1 different; reply time: bike no "
             "reply; Trevano no reply\n"
             "    B\\r: bike (no reply), Trevano B025\\r\n"
             "  H: 2 seen, 2 answered by the bike, 1 alike, 1 different; reply time: bike no "
             "reply; Trevano no reply\n"
             "    H\\r: bike H72\\r, Trevano H000\\r\n"
             "  W: 2 seen, 1 answered by the bike, 0 alike, 1 different; reply time: bike no "
             "reply; Trevano no reply\n"
             "    W100\\r: bike OK\\r, Trevano (no reply)\n"},
        {"the first few differences of a letter; bytes escaped as in the log; case counts",
         [](CFidelityTally& t) {
             for (const char* reply : {"V1\r", "V2\r", "V3\r", "V4\r"}) {
                 // Four differences are counted but only the first three are listed. Carriage
                 // return, line feed and the byte 1 have to come out as escapes, or they would
                 // break up the text.
                 t.Command("I\r", true, Difference{reply, std::string("V0\r\n\x01", 5)});
             }
             t.Command("i\r", true, std::nullopt);
         },
         kHeading +
             "  I: 4 seen, 4 answered by the bike, 0 alike, 4 different; reply time: bike no "
             "reply; Trevano no reply\n"
             "    I\\r: bike V1\\r, Trevano V0\\r\\n\\x01\n"
             "    I\\r: bike V2\\r, Trevano V0\\r\\n\\x01\n"
             "    I\\r: bike V3\\r, Trevano V0\\r\\n\\x01\n"
             "  i: 1 seen, 1 answered by the bike, 1 alike, 0 different; reply time: bike no "
             "reply; Trevano no reply\n"},
        {"reply times: median and 95th percentile by nearest rank, each side its own",
         [](CFidelityTally& t) {
             // Times go in from the longest to the shortest, so the tally cannot rely on their
             // order. Of the bike's 20 values, 10 to 200 ms, the median is the 10th, 100, and the
             // 95th percentile the 19th, 190. The simulator has eighteen times 0 and twice 7, so
             // its 10th is 0 and its 19th is 7.
             for (std::int64_t ms = 20; ms >= 1; --ms) {
                 t.Command("H\r", true, std::nullopt);
                 t.BikeTime("H", ms * 10);
                 t.TrevanoTime("H", ms > 2 ? 0 : 7);
             }
         },
         kHeading +
             "  H: 20 seen, 20 answered by the bike, 20 alike, 0 different; reply time: bike "
             "100 ms, 190 ms; Trevano 0 ms, 7 ms\n"},
        {"times alone make no letter seen; a command without text is none",
         [](CFidelityTally& t) {
             t.BikeTime("H", 12);
             // With an empty text there is no letter to count it under, so the difference is
             // ignored too.
             t.Command("", true, Difference{"x", std::nullopt});
         },
         kHeading + "  no command\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFidelityTally tally("the bike (Trevano: the simulator in shadow)");
        c.calls(tally);
        EXPECT_EQ(tally.Text(), c.text);
    }
}

// The tally agrees with the Diff lines: a command with a Diff line is different, with its first.
TEST(FidelityTally, TheReplyComparisonTellsEachSettledCommand) {
    RecordingLog log;
    FixedClock clock;
    CReplyDiff diff(log, clock);
    CFidelityTally tally("the bike (Trevano: the simulator in shadow)");
    // Done before the first command, so that the tally hears of each one as it is settled.
    diff.TellTally(tally);
    diff.Command("H\r");
    diff.Simulated("H072\r");
    // H130 against H072 is alike: the replies differ only in the value measured, and that makes no
    // Diff line.
    diff.Device("H130\r");
    diff.Command("D\r");
    diff.Simulated("n061\r");
    diff.Device("n060\r");
    diff.Device("n\r");  // a second reply: one the simulator did not give
    // The next command settles the one before it. D is counted now, with its unmatched second
    // reply as the difference, though its first replies were alike.
    diff.Command("B\r");
    diff.Simulated("B025\r");
    diff.Command("W100\r");
    diff.Device("W100\r");
    diff.Command("I\r");
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(tally.Text(),
              kHeading +
                  "  B: 1 seen, 0 answered by the bike, 0 alike, 1 different; reply time: bike no "
                  "reply; Trevano no reply\n"
                  "    B\\r: bike (no reply), Trevano B025\\r\n"
                  "  D: 1 seen, 1 answered by the bike, 0 alike, 1 different; reply time: bike no "
                  "reply; Trevano no reply\n"
                  "    D\\r: bike n\\r, Trevano (no reply)\n"
                  "  H: 1 seen, 1 answered by the bike, 1 alike, 0 different; reply time: bike no "
                  "reply; Trevano no reply\n"
                  "  W: 1 seen, 1 answered by the bike, 0 alike, 1 different; reply time: bike no "
                  "reply; Trevano no reply\n"
                  "    W100\\r: bike W100\\r, Trevano (no reply)\n");
    // No command follows I, so it has to be settled by hand. Neither side replied to it, so it
    // counts as seen but neither alike nor different.
    diff.Settle();
    EXPECT_NE(tally.Text().find("  I: 1 seen, 0 answered by the bike, 0 alike, 0 different"),
              std::string::npos);
}

}  // namespace
