/*
 * Pins down, character for character, how log records turn into log lines and JSON events. Records
 * built by the support helpers go through LogLine for the line and through RecordEvent for the
 * event, which is empty for a record that stands for none. One fixed stamp is used throughout, so
 * that the expected texts can be literals. RecordEvent also takes a list of fault notes that the
 * caller keeps between calls, so a reply's faults must be passed before its send record. The
 * remaining tests cover string escaping, key order in objects and the local time text; the last
 * one changes the process's time zone and puts it back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/LogLine.h"
#include "output/EventJson.h"
#include "support/Records.h"

namespace {

// The three values come back as "time", "ms" and "tick" in kHead, which spells them out again:
// change both together.
const EventStamp kStamp{"2026-12-15T10:00:05.042+01:00", 5042, 5};
// Left open on purpose: there is no closing brace, so each case appends its own members and the
// "}". The '%' holds the place of the type.
const std::string kHead =
    R"({"type":"%","time":"2026-12-15T10:00:05.042+01:00","ms":5042,"tick":5)";

// Works on a copy, so kHead keeps its '%' for the next call. Head("recv") starts with
// {"type":"recv","time": and ends after "tick":5. Without a '%' in kHead, find would give npos and
// replace would throw.
std::string Head(const std::string& type) {
    std::string head = kHead;
    head.replace(head.find('%'), 1, type);
    return head;
}

// Each record gives its log line and its event; the event's texts are the line's, escaped.
TEST(EventJson, RecordsBecomeTheirLinesAndEvents) {
    // Event texts are escaped twice: the carriage return of "W120\r" first becomes a backslash and
    // an r, then JSON doubles the backslash, hence \\r in the raw strings. The log line keeps the
    // carriage return as a byte.
    const struct {
        LogRecord record;
        // A line with a zero byte needs its length spelled out, or the literal would end at the
        // zero. For the send of B, zero, carriage return that is 17 for the time and "Send: ", 3
        // for the reply and 9 for "(0 bytes)": 29.
        std::string line;
        // std::nullopt means that the record is logged but must give no event at all, which is not
        // the same as an empty text.
        std::optional<std::string> event;
    } cases[] = {
        {CommandRecord("W120\r", 120), "10:00:05 - Recv: W120\r",
         Head("recv") + R"(,"text":"W120\\r","letter":"W","argument":120})"},
        {CommandRecord("H\r"), "10:00:05 - Recv: H\r",
         Head("recv") + R"(,"text":"H\\r","letter":"H","argument":null})"},
        // The argument is the number the dialect read, whatever the text around it.
        {CommandRecord("W 50\r", 50), "10:00:05 - Recv: W 50\r",
         Head("recv") + R"(,"text":"W 50\\r","letter":"W","argument":50})"},
        {CommandRecord("W-5\r", -5), "10:00:05 - Recv: W-5\r",
         Head("recv") + R"(,"text":"W-5\\r","letter":"W","argument":-5})"},
        {CommandRecord("X\r", 150), "10:00:05 - Recv: X\r",
         Head("recv") + R"(,"text":"X\\r","letter":"X","argument":150})"},
        // Bytes that are no text stay as the log escapes them, and the line stays valid JSON; the
        // log leaves zero bytes of the station out.
        {StrayRecord(std::string_view("\x01\0\x80\"", 4)), "10:00:05 - Recv: \x01\xC2\x80\"",
         Head("recv") + R"(,"text":"\\x01\\x80\"","letter":"\\x01","argument":null})"},
        {StrayRecord(std::string_view("\0", 1)),
         "10:00:05 - Recv: ", Head("recv") + R"(,"text":"","letter":null,"argument":null})"},
        {SendRecord("B025\r", 5), "10:00:05 - Send: B025\r(5 bytes)",
         Head("send") + R"(,"text":"B025\\r","bytes":5})"},
        {SendRecord(std::string_view("B\0\r", 3), 0),
         std::string("10:00:05 - Send: B\0\r(0 bytes)", 29),
         Head("send") + R"(,"text":"B\\x00\\r","bytes":0})"},
        {CtrlRecord("hr 185", "scenario", "stress.trv:4"), "10:00:05 - Ctrl: hr 185",
         Head("ctrl") + R"(,"command":"hr 185","source":"scenario","where":"stress.trv:4"})"},
        {DevRecord("H072\r"), "10:00:05 - Dev: H072\r(5 bytes)",
         Head("dev") + R"(,"text":"H072\\r","bytes":5})"},
        {DiffRecord("H\r", "H72\r", "H000\r"), "10:00:05 - Diff: H\r: bike H72\r, Trevano H000\r",
         Head("diff") + R"(,"command":"H\\r","bike":"H72\\r","trevano":"H000\\r"})"},
        {DiffRecord("W1\r", std::nullopt, "W, Trevano 1\r"),
         "10:00:05 - Diff: W1\r: bike (no reply), Trevano W, Trevano 1\r",
         Head("diff") + R"j(,"command":"W1\\r","bike":"(no reply)","trevano":"W, Trevano 1\\r"})j"},
        // Of the station's line, a change of its settings is an event.
        {LineRecord(LineNote::kDiffers, "9600 8N2", "2400 8N1"),
         "10:00:05 - Line: the station's line is 9600 8N2, the ergometer's 2400 8N1",
         Head("line") + R"(,"station":"9600 8N2","ergometer":"2400 8N1"})"},
        {LineRecord(LineNote::kMatches, "2400 8N1", "2400 8N1"),
         "10:00:05 - Line: the station's line matches the ergometer's 2400 8N1",
         Head("line") + R"(,"station":"2400 8N1","ergometer":"2400 8N1"})"},
        {LineRecord(LineNote::kNotUnderstood, "9600 8N1", "2400 8N1", 1),
         "10:00:05 - Line: 1 byte at 9600 8N1 not understood", std::nullopt},
        {LineRecord(LineNote::kNotUnderstood, "9600 8N1", "2400 8N1", 17),
         "10:00:05 - Line: 17 bytes at 9600 8N1 not understood", std::nullopt},
        {LineRecord(LineNote::kWaitingFull, "", "", 4096),
         "10:00:05 - Line: 4096 replies wait for the wire already, reply dropped", std::nullopt},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that no note can pass from one record to the next; the runs of
        // records are tested further down.
        std::vector<FaultNote> replyFaults;
        EXPECT_EQ(LogLine(c.record), c.line);
        EXPECT_EQ(RecordEvent(c.record, kStamp, replyFaults), c.event) << c.line;
    }
}

// Flags and texts set on the record after its construction choose the wording: passed decides
// between "passed" and "FAILED:" with the reason, and unrecorded replaces the comparison of two
// replies with a remark.
TEST(EventJson, AnExpectationsOutcomeAndAnUnrecordedCommandAreLinesOfTheirOwn) {
    LogRecord passed(RecordKind::kExpect, "10:00:05", "station H within 5 s");
    passed.passed = true;
    LogRecord failed(RecordKind::kExpect, "10:00:05", "station B within 1 s");
    failed.reason = "no B within 1 s";
    LogRecord unrecorded(RecordKind::kDiff, "10:00:05", "D\r");
    // Changes the event's shape too: instead of "command", "bike" and "trevano" it has a single
    // "text", which is the log line without its time and "Diff: ".
    unrecorded.unrecorded = true;
    EXPECT_EQ(LogLine(passed), "10:00:05 - Expect: station H within 5 s passed");
    EXPECT_EQ(LogLine(failed), "10:00:05 - Expect: station B within 1 s FAILED: no B within 1 s");
    EXPECT_EQ(LogLine(unrecorded), "10:00:05 - Diff: D\r: not in the recording");
    std::vector<FaultNote> replyFaults;
    // The outcome's event is made apart, with what only the expectations know.
    EXPECT_EQ(RecordEvent(passed, kStamp, replyFaults), std::nullopt);
    EXPECT_EQ(RecordEvent(unrecorded, kStamp, replyFaults),
              Head("diff") + R"(,"text":"D\\r: not in the recording"})");
}

// Each case is a run of records one after the other; every "Fault" record is an event, and
// the faults of a reply go with its "Send" event, what went on the line with them.
TEST(EventJson, FaultsAreEventsAndMarkTheReplyTheyActedOn) {
    const std::string fault = Head("fault");
    const std::string send = Head("send");
    const struct {
        const char* name;
        // Order matters: a fault comes before the send it acted on. A text such as "H0\x01" "72\r"
        // is split in two because a hex escape takes every hex digit that follows, and 72 would
        // become part of it.
        std::vector<LogRecord> records;
        std::vector<std::string> lines;
        // In a send event "text" is the reply as it was meant and "wire" what went out: empty when
        // nothing did, null while the reply is still held back. Two faults on one reply are joined
        // in order, as in "corrupt+delay".
        std::vector<std::string> events;
    } cases[] = {
        {"mute",
         {FaultRecord(FaultKind::kMute), SendRecord("H072\r", 0)},
         {"10:00:05 - Fault: muted, reply not sent", "10:00:05 - Send: H072\r(0 bytes)"},
         {fault + R"(,"fault":"mute","text":"muted, reply not sent","wire":"","bytes":0})",
          send + R"(,"text":"H072\\r","bytes":0,"fault":"mute","wire":""})"}},
        {"drop",
         {FaultRecord(FaultKind::kDrop), SendRecord("H072\r", 0)},
         {"10:00:05 - Fault: reply dropped", "10:00:05 - Send: H072\r(0 bytes)"},
         {fault + R"(,"fault":"drop","text":"reply dropped","wire":"","bytes":0})",
          send + R"(,"text":"H072\\r","bytes":0,"fault":"drop","wire":""})"}},
        {"corrupt",
         {FaultRecord(FaultKind::kCorrupt,
                      "H0\x01"
                      "72\r"),
          SendRecord("H072\r", 5)},
         {"10:00:05 - Fault: reply corrupted to H0\x01"
          "72\r",
          "10:00:05 - Send: H072\r(5 bytes)"},
         {fault +
              R"(,"fault":"corrupt","text":"reply corrupted to H0\\x0172\\r","wire":"H0\\x0172\\r"})",
          send + R"(,"text":"H072\\r","bytes":5,"fault":"corrupt","wire":"H0\\x0172\\r"})"}},
        {"a held reply has not gone yet; its own event says when it does",
         {FaultRecord(FaultKind::kHeldBack, {}, 200), SendRecord("H072\r", 5),
          FaultRecord(FaultKind::kHeldSent, "H072\r", 5), SendRecord("B000\r", 5)},
         {"10:00:05 - Fault: reply held back 200 ms", "10:00:05 - Send: H072\r(5 bytes)",
          "10:00:05 - Fault: held reply sent H072\r(5 bytes)", "10:00:05 - Send: B000\r(5 bytes)"},
         {fault + R"(,"fault":"delay","text":"reply held back 200 ms"})",
          send + R"(,"text":"H072\\r","bytes":5,"fault":"delay","wire":null})",
          fault +
              R"j(,"fault":"delay","text":"held reply sent H072\\r(5 bytes)","wire":"H072\\r","bytes":5})j",
          send + R"(,"text":"B000\\r","bytes":5})"}},
        {"corrupted and held back",
         {FaultRecord(FaultKind::kCorrupt, "X"), FaultRecord(FaultKind::kHeldBack, {}, 9),
          SendRecord("H072\r", 5)},
         {"10:00:05 - Fault: reply corrupted to X", "10:00:05 - Fault: reply held back 9 ms",
          "10:00:05 - Send: H072\r(5 bytes)"},
         {fault + R"(,"fault":"corrupt","text":"reply corrupted to X","wire":"X"})",
          fault + R"(,"fault":"delay","text":"reply held back 9 ms"})",
          send + R"(,"text":"H072\\r","bytes":5,"fault":"corrupt+delay","wire":null})"}},
        {"too many held back",
         {FaultRecord(FaultKind::kHeldFull, {}, 4096), SendRecord("H072\r", 0)},
         {"10:00:05 - Fault: 4096 replies held back already, reply dropped",
          "10:00:05 - Send: H072\r(0 bytes)"},
         {fault +
              R"(,"fault":"delay","text":"4096 replies held back already, reply dropped","wire":"","bytes":0})",
          send + R"(,"text":"H072\\r","bytes":0,"fault":"delay","wire":""})"}},
        {"noise acts on no reply",
         {FaultRecord(FaultKind::kNoise, {}, 3, 4), SendRecord("H072\r", 5)},
         {"10:00:05 - Fault: noise sent (3 of 4 bytes)", "10:00:05 - Send: H072\r(5 bytes)"},
         {fault + R"j(,"fault":"noise","text":"noise sent (3 of 4 bytes)","bytes":3})j",
          send + R"(,"text":"H072\\r","bytes":5})"}},
    };
    for (const auto& c : cases) {
        // Kept for the whole run, unlike in the tests above: the note left by a fault record has
        // to be there when the send record is turned into its event.
        std::vector<FaultNote> replyFaults;
        std::vector<std::string> lines;
        std::vector<std::string> events;
        for (const LogRecord& record : c.records) {
            lines.push_back(LogLine(record));
            // A record without an event adds nothing to the list, so an event that is missing
            // shows up as a shorter list in the comparison.
            if (auto event = RecordEvent(record, kStamp, replyFaults)) {
                events.push_back(std::move(*event));
            }
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
        // The send must use up the notes, or the next reply would be marked as well. In the run
        // with the held reply, B000 has no "fault" because H072 took the note and the later "held
        // reply sent" leaves none.
        EXPECT_TRUE(replyFaults.empty()) << c.name;
    }
}

TEST(EventJson, StringsAreAlwaysValidJson) {
    const struct {
        // The zero byte in front is why one input is built with a length of 3; from the bare
        // literal the string would be empty.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("\x00\x1F\x7F", 3), R"("\u0000\u001F\u007F")"},
        {"\n\t", R"("\u000A\u0009")"},
        {"虚拟串口", "\"虚拟串口\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // Not UTF-8: each bad byte becomes U+FFFD.
        {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAFz", "\"\xEF\xBF\xBD\xEF\xBF\xBDz\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.in), c.out) << c.out;
    }
}

TEST(EventJson, ObjectsKeepTheOrderOfTheirKeys) {
    // The type and the stamp's members come first, then the members in the order of the calls.
    CJsonLine run("run", kStamp);
    // Raw puts its value in as it stands, so the caller supplies valid JSON, here with the quotes
    // already around uniform. Text adds the quotes itself.
    run.Text("model", "Ergoline2.4K P10").Number("seed", 7).Raw("rider", R"("uniform")");
    // An empty optional keeps its key and is written as null, so a reader can count on the member
    // being there.
    run.Number("argument", std::optional<std::int64_t>());
    EXPECT_EQ(
        run.Line(),
        Head("run") + R"(,"model":"Ergoline2.4K P10","seed":7,"rider":"uniform","argument":null})");
}

// The same instant is written in three zones, so the date, the sign and the minutes of the offset
// are all put to the test, as is the padding of 7 ms to .007.
TEST(EventJson, WallClockHasMillisecondsAndTheOffset) {
    const char* saved = std::getenv("TZ");
    // Copied at once, since the setenv calls below may invalidate the pointer that getenv gave.
    // After them, saved only tells whether TZ was set.
    const std::string savedZone = saved ? saved : "";
    const struct {
        // POSIX zone strings count westwards, the reverse of the written offset: CET-1 is one hour
        // east, so 23:51:14 becomes 00:51:14+01:00 on the next day, and <-0330>3:30 gives
        // 20:21:14-03:30.
        const char* zone;
        std::string text;
    } cases[] = {
        {"UTC0", "2026-12-15T23:51:14.007+00:00"},
        {"CET-1", "2026-12-16T00:51:14.007+01:00"},
        {"<-0330>3:30", "2026-12-15T20:21:14.007-03:30"},
    };
    // 2026-12-15T23:51:14.007Z
    const auto when =
        std::chrono::system_clock::from_time_t(1797378674) + std::chrono::milliseconds(7);
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(IsoLocalTime(when), c.text) << c.zone;
    }
    // An unset TZ and an empty one do not mean the same, so the variable is removed if it was not
    // there before. The tzset afterwards makes the C library take up the restored zone for the
    // tests that follow.
    if (saved) {
        ::setenv("TZ", savedZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
