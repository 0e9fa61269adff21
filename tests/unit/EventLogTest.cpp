// The log that streams events: each record's line to the view, its event to every stream, and
// no event overtakes another.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/records/LogLine.h"
#include "output/EventFile.h"
#include "output/EventLog.h"
#include "support/EngineFakes.h"
#include "support/Records.h"
#include "support/TempFolder.h"

namespace {

// What each line is, from its type and argument or text: enough to see order and arguments.
std::string Brief(std::string_view json) {
    // Cuts out the raw text between "key": and the next comma or closing brace, quotes included,
    // or gives an empty string if the key is missing. The texts used in the steps must therefore
    // contain neither of those two characters.
    const auto value = [&](std::string_view key) -> std::string {
        const std::size_t at = json.find("\"" + std::string(key) + "\":");
        if (at == std::string_view::npos) {
            return "";
        }
        // The 3 stands for the two quotes around the key and the colon. For "type" at position 1
        // the value starts at 1 + 4 + 3 = 8.
        const std::size_t start = at + key.size() + 3;
        const std::size_t end = json.find_first_of(",}", start);
        return std::string(json.substr(start, end - start));
    };
    // The value still has its JSON quotes, which is why it is compared with "\"recv\"" and not
    // with the bare word.
    const std::string type = value("type");
    if (type == "\"recv\"") {
        return "recv " + value("text") + " " + value("argument");
    }
    if (type == "\"fault\"") {
        return "fault " + value("fault");
    }
    if (type == "\"send\"") {
        return "send " + value("text");
    }
    // Any other event is told by its type alone, still in quotes, such as "\"station\"".
    return type;
}

// The same events, in the same order, for those who follow and in the file, which makes them
// apart on its writer; the view has every line at once.
TEST(EventLog, EveryRecordIsOneLineAndOneEventInOrder) {
    using Step = std::function<void(CEventLog&)>;
    // The lines the view should end up with. The steps fill it as they run, so the expectation
    // follows the order of the steps by itself.
    std::vector<std::string> appended;
    const auto record = [&appended](const LogRecord& logged) {
        // Takes the record by value: the step runs long after the temporary it was made from has
        // gone. The list is taken by reference, since all steps add to the same one.
        return Step([&appended, logged](CEventLog& log) {
            appended.push_back(LogLine(logged));
            log.Record(logged);
        });
    };
    // An event without a log line, so nothing is added to appended.
    const Step emit = [](CEventLog& log) { log.Emit(CJsonLine("station", log.Stamp())); };
    // The reverse of emit: a line for the view that must not turn up among the events.
    const Step note = [&appended](CEventLog& log) {
        appended.emplace_back("port opened");
        log.AppendLog("port opened");
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        // In the short form that Brief makes, in the order in which they must arrive.
        std::vector<std::string> events;
    } cases[] = {
        {"a load with its value",
         {record(CommandRecord("X\r", 150)), record(SendRecord("150\r\n", 5))},
         {R"(recv "X\\r" 150)", R"(send "150\\r\\n")"}},
        {"a lost reply; the fault and an event meanwhile stay between",
         {record(CommandRecord("X\r", 75)), record(FaultRecord(FaultKind::kMute)), emit,
          record(SendRecord("075\r\n", 0))},
         {R"(recv "X\\r" 75)", "fault \"mute\"", "\"station\"", R"(send "075\\r\\n")"}},
        {"an X waiting for its load line has none yet",
         {record(CommandRecord("X\r")), record(CommandRecord("X\r", 200)),
          record(SendRecord("200\r\n", 5))},
         {R"(recv "X\\r" null)", R"(recv "X\\r" 200)", R"(send "200\\r\\n")"}},
        {"a line that stands for no event has none",
         {note, record(CtrlRecord("hr 90", "stdin", "stdin")), note, record(CommandRecord("B\r")),
          record(SendRecord("B100\r", 5))},
         {"\"ctrl\"", R"(recv "B\\r" null)", R"(send "B100\\r")"}},
    };
    for (const auto& c : cases) {
        // The steps hold a reference to this one list, so it is emptied for each case and not
        // declared anew inside the loop.
        appended.clear();
        CapturingLog view;
        // A constant stamp will do here, as this test is about order; the next one looks at the
        // times.
        CEventLog log(view, [] { return EventStamp{"2026-12-15T10:00:00.000+01:00", 0, 0}; });
        std::vector<std::string> events;
        std::vector<std::string> followed;
        // Both lists store strings of their own, since the callback is only handed a view: events
        // for a readable comparison of the order, followed for an exact one with the file.
        log.Follow([&](std::string_view event) {
            events.push_back(Brief(event));
            followed.emplace_back(event);
        });
        const TempFolder folder;
        const std::string path = folder.File("events.jsonl");
        std::string fileText;
        {
            CEventFile file;
            std::string error;
            ASSERT_TRUE(file.Open(path, error)) << error;
            // Has to come before the first step, or the file would lack events that the follower
            // already has.
            log.Record(file);
            for (const Step& step : c.steps) {
                step(log);
            }
            // Waits for the writer before the file is read; without it the text could end in the
            // middle of the run.
            file.Drain();
            fileText = ReadFile(path);
        }
        EXPECT_EQ(events, c.events) << c.name;
        std::string followedText;
        for (const std::string& event : followed) {
            followedText += event + "\n";
        }
        // Compares whole events, stamps included, each ended by a newline. Brief would hide a
        // difference in any member it does not show.
        EXPECT_EQ(fileText, followedText) << c.name;
        EXPECT_EQ(view.lines, appended) << c.name;
    }
}

// A reply that had to wait for its end is logged late: its event tells when it came, the lines
// around it when they are logged.
TEST(EventLog, ARecordMadeLateCarriesTheStampOfWhatItTells) {
    CapturingLog view;
    std::int64_t nowMs = 100;
    // Reads nowMs through a reference on each call, so the test moves time on by assigning to it.
    CEventLog log(view, [&nowMs] { return EventStamp{"now", nowMs, 2}; });
    std::vector<std::string> events;
    log.Follow([&](std::string_view event) { events.emplace_back(event); });
    log.Record(CommandRecord("M\r"));
    nowMs = 150;
    // The stamp given here is used in place of the clock's: the event says 101 although the clock
    // stands at 150. It still takes its place after M, as events keep the order of the calls.
    log.RecordAt(DevRecord("NR:01\r"), EventStamp{"then", 101, 1});
    log.Record(CommandRecord("I\r"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].find(R"("time":"now","ms":100,"tick":2)"), std::string::npos) << events[0];
    EXPECT_NE(events[1].find(R"("type":"dev","time":"then","ms":101,"tick":1)"), std::string::npos)
        << events[1];
    EXPECT_NE(events[2].find(R"("time":"now","ms":150,"tick":2)"), std::string::npos) << events[2];
    // The late record's line is also placed where it was logged. The time in the lines belongs to
    // the record, so neither stamp changes it.
    EXPECT_EQ(view.lines,
              (std::vector<std::string>{"10:00:05 - Recv: M\r", "10:00:05 - Dev: NR:01\r(6 bytes)",
                                        "10:00:05 - Recv: I\r"}));
}

}  // namespace
