// The traffic summary: what the plain calls of a run add up to, and what the records of a run
// tell it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/TrafficFeed.h"
#include "output/TrafficSummary.h"
#include "support/Records.h"

namespace {

using When = CTrafficSummary::When;
using Calls = std::function<void(CTrafficSummary&)>;

// A query of `letter` at `tick`, 20 ms a tick, and its reply.
void Query(CTrafficSummary& summary, const char* letter, std::uint64_t tick) {
    // The wall clock value is derived from the tick, so both kinds of gap can be checked from one
    // argument: tick 5 is 100 ms, tick 30 is 600 ms. The reply that follows is what turns the
    // letter into a query; a command alone is only counted.
    summary.Command(letter, When{tick, static_cast<std::int64_t>(tick) * 20});
    summary.Reply(std::nullopt);
}

// Ends the expected text of the cases that never touch the port. Zero takes the plural "times",
// and with no hang-up no line follows this one.
const std::string kNoStation = "Station opened the port 0 times, closed it 0 times\n";

// Each case makes its calls on a fresh summary and compares the whole text, so wording, order of
// lines and plurals are all pinned, as is what an empty run prints.
TEST(TrafficSummary, TextOfARun) {
    const struct {
        const char* name;
        Calls calls;
        std::string text;
    } cases[] = {
        {"nothing happened", [](CTrafficSummary&) {},
         "Commands seen: 0\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 0, lost to faults: 0\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  no query\n" +
             kNoStation},
        {"letters that are answered are queries; a set command is not",
         [](CTrafficSummary& s) {
             // The gaps are 5, 5, 2 and 18 ticks, sorted 2, 5, 5, 18. The nearest rank for the
             // median is the 2nd of 4, which is 5; for the 95th percentile it is 3.8 rounded up,
             // the 4th, which is 18 and also the longest.
             for (const std::uint64_t tick : {0, 5, 10, 12, 30}) {
                 Query(s, "H", tick);
             }
             // Tick 7 lies between two H queries but splits no H gap, because gaps are kept per
             // letter. A single query has no gap to report.
             Query(s, "B", 7);
             // No reply follows either W, so both count among the 8 commands but W gets no line
             // among the gaps.
             s.Command("W", When{8, 160});
             s.Command("W", When{9, 180});
         },
         "Commands seen: 8 (B 1, H 5, W 2)\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 6, lost to faults: 0\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  B: one query, no gap\n"
         "  H: 5, 18, 18 ticks simulated; 100, 360, 360 ms wall time (4 gaps)\n" +
             kNoStation},
        {"median and 95th percentile by nearest rank",
         [](CTrafficSummary& s) {
             // One query at the start and 20 more give 21 commands but 20 gaps.
             std::uint64_t tick = 0;
             Query(s, "s", tick);
             // The gaps come longest first, so the expected ranks hold only if they are sorted:
             // the 10th of 20 is 10 and the 19th is 19, where the order of arrival would give 11
             // and 2.
             for (std::uint64_t gap = 20; gap >= 1; --gap) {
                 Query(s, "s", tick += gap);
             }
         },
         "Commands seen: 21 (s 21)\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 21, lost to faults: 0\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  s: 10, 19, 20 ticks simulated; 200, 380, 400 ms wall time (20 gaps)\n" +
             kNoStation},
        {"case counts in letters; lost replies by fault; stray bytes add up",
         [](CTrafficSummary& s) {
             // A lost reply still makes its letter a query, so S and s both get a gap line. Mute
             // happens first, yet drop is listed before it. The wall time here is not a multiple
             // of the ticks: from 2 to 4 is 2 ticks, from 20 to 45 is 25 ms.
             s.Command("S", When{1, 10});
             s.Reply("mute");
             s.Command("s", When{2, 20});
             s.Reply("drop");
             s.Command("s", When{4, 45});
             s.Reply("mute");
             s.StrayBytes(3);
             s.StrayBytes(4);
         },
         "Commands seen: 3 (S 1, s 2)\n"
         "Bytes that never became a command: 7\n"
         "Replies sent: 0, lost to faults: 3 (drop 1, mute 2)\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  S: one query, no gap\n"
         "  s: 2, 2, 2 ticks simulated; 25, 25, 25 ms wall time (1 gap)\n" +
             kNoStation},
        {"each hang-up's end to the station's next open; opens before any hang-up do not count",
         [](CTrafficSummary& s) {
             // This open and the one at tick 3 come before any hang-up ends, so they add to the
             // count of 4 opens but are paired with nothing.
             s.StationOpened(When{0, 5});
             s.StationClosed();
             s.StationOpened(When{3, 60});
             // Paired with the next open, at tick 12: 12 - 10 is 2 ticks and 245 - 200 is 45 ms.
             // The open at tick 13 finds no hang-up waiting and is only counted.
             s.PortBack(When{10, 200});
             s.StationOpened(When{12, 245});
             s.StationOpened(When{13, 260});
             s.StationClosed();
             // No open follows, so the second hang-up is reported as unanswered instead of being
             // left out.
             s.PortBack(When{20, 400});
         },
         "Commands seen: 0\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 0, lost to faults: 0\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  no query\n"
         "Station opened the port 4 times, closed it 2 times\n"
         "Hang-up 1: the station opened the port again 2 ticks simulated (45 ms wall time) after "
         "it came back\n"
         "Hang-up 2: the station did not open the port again\n"},
        {"one of each",
         [](CTrafficSummary& s) {
             s.StationOpened(When{0, 1});
             // The port comes back and is opened within the same tick, so the gap is 0 ticks but 1
             // ms; a gap of zero must still count as an open.
             s.PortBack(When{1, 2});
             s.StationOpened(When{1, 3});
             s.StationClosed();
         },
         "Commands seen: 0\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 0, lost to faults: 0\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  no query\n"
         "Station opened the port 2 times, closed it 1 time\n"
         "Hang-up 1: the station opened the port again 0 ticks simulated (1 ms wall time) after it "
         "came back\n"},
    };
    for (const auto& c : cases) {
        CTrafficSummary summary;
        c.calls(summary);
        EXPECT_EQ(summary.Text(), c.text) << c.name;
    }
}

// Records as a run of the P10 dialect makes them, each a tick apart.
TEST(TrafficSummary, RecordsTellCommandsStrayBytesAndReplies) {
    // A fault's record comes before that of the reply it concerns, and decides whether that reply
    // counts as sent or lost. Among the faults, mute, drop and a full hold lose theirs, the last
    // listed as "delay"; the held reply's later sending and the noise add no reply of their own.
    // The stray bytes add up as 2 + 3 + 2 + 3 + 0 = 10, the zero byte being left out.
    const struct {
        const char* name;
        // A record's place in the list is its tick, so adding or removing one shifts the gaps
        // after it. Behind the tap the H commands stand at 0, 2 and 5, which gives gaps of 2 and 3
        // ticks.
        std::vector<LogRecord> records;
        std::string counts;  // the text's first three lines
    } cases[] = {
        {"commands and their replies",
         {CommandRecord("W100\r", 100), CommandRecord("B\r"), SendRecord("B100\r", 5),
          CtrlRecord("hr 90", "stdin", "stdin")},
         "Commands seen: 2 (B 1, W 1)\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 1, lost to faults: 0\n"},
        {"bytes that are no command, counted as the log shows them (no zero byte)",
         {StrayRecord("\n\n"), StrayRecord("WWW"), StrayRecord("M\r"),
          StrayRecord(std::string_view("\x80\0\xFF\r", 4)), StrayRecord("")},
         "Commands seen: 0\n"
         "Bytes that never became a command: 10\n"
         "Replies sent: 0, lost to faults: 0\n"},
        {"faults that lose a reply; those that change or hold it back do not",
         {CommandRecord("H\r"), FaultRecord(FaultKind::kMute), SendRecord("H072\r", 0),
          CommandRecord("H\r"), FaultRecord(FaultKind::kDrop), SendRecord("H072\r", 0),
          CommandRecord("H\r"),
          FaultRecord(FaultKind::kCorrupt,
                      "H0\x01"
                      "2\r"),
          SendRecord("H072\r", 5), CommandRecord("H\r"), FaultRecord(FaultKind::kHeldBack, {}, 100),
          SendRecord("H072\r", 5), FaultRecord(FaultKind::kHeldSent, "H072\r", 5),
          FaultRecord(FaultKind::kNoise, {}, 3, 3), CommandRecord("H\r"),
          FaultRecord(FaultKind::kHeldFull, {}, 4096), SendRecord("H072\r", 0),
          CommandRecord("H\r"), SendRecord("H072\r", 5)},
         "Commands seen: 6 (H 6)\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 3, lost to faults: 3 (delay 1, drop 1, mute 1)\n"},
        {"behind a tap the bike's replies, one a fault lost",
         {CommandRecord("H\r"), DevRecord("H072\r"), CommandRecord("H\r"),
          FaultRecord(FaultKind::kDrop), DevRecord("H072\r"), CommandRecord("H\r"),
          DiffRecord("H\r", std::nullopt, "H072\r")},
         "Commands seen: 3 (H 3)\n"
         "Bytes that never became a command: 0\n"
         "Replies sent: 1, lost to faults: 1 (drop 1)\n"
         "Gaps between queries (median, 95th percentile, longest):\n"
         "  H: 2, 3, 3 ticks simulated; 20, 30, 30 ms wall time (2 gaps)\n"},
    };
    for (const auto& c : cases) {
        CTrafficSummary summary;
        // A new feed for each case, as a fault told in one record bears on a later one and must
        // not reach into the next case.
        CTrafficFeed feed(summary);
        std::uint64_t tick = 0;
        for (const LogRecord& record : c.records) {
            // 10 ms a tick here, not the 20 of Query, so gaps of 2 and 3 ticks read 20 and 30 ms.
            feed.Record(record, When{tick, static_cast<std::int64_t>(tick) * 10});
            ++tick;
        }
        // Only as much of the text as the case gives is compared, so a case may stop after the
        // counts or go on into the gap lines, as the tap's does.
        EXPECT_EQ(summary.Text().substr(0, c.counts.size()), c.counts) << c.name;
    }
}

}  // namespace
