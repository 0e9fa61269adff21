// The log that streams events: a P3 "X" takes its argument from the reply that tells its load
// line's value, and no event overtakes another.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/EventFile.h"
#include "output/EventLog.h"
#include "support/EngineFakes.h"
#include "support/TempFolder.h"

namespace {

// What each line is, from its type and argument or text: enough to see order and arguments.
std::string Brief(std::string_view json) {
    const auto value = [&](std::string_view key) -> std::string {
        const std::size_t at = json.find("\"" + std::string(key) + "\":");
        if (at == std::string_view::npos) {
            return "";
        }
        const std::size_t start = at + key.size() + 3;
        const std::size_t end = json.find_first_of(",}", start);
        return std::string(json.substr(start, end - start));
    };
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
    return type;
}

TEST(EventLog, AnXTakesItsArgumentFromItsReplyAndEventsKeepTheirOrder) {
    using Step = std::function<void(CEventLog&)>;
    std::vector<std::string> appended;
    const auto line = [&appended](std::string text) {
        return Step([&appended, text](CEventLog& log) {
            appended.push_back(text);
            log.AppendLog(text);
        });
    };
    const Step release = [](CEventLog& log) { log.ReleaseHeld(); };
    const Step emit = [](CEventLog& log) { log.Emit(CJsonLine("station", log.Stamp())); };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> events;
    } cases[] = {
        {"the load line's value",
         {line("10:00:00 - Recv: X\r"), line("10:00:00 - Send: 150\r\n(5 bytes)")},
         {R"(recv "X\\r" 150)", R"(send "150\\r\\n")"}},
        {"a lost reply still tells it; the fault and an event meanwhile stay between",
         {line("10:00:00 - Recv: X\r"), line("10:00:00 - Fault: muted, reply not sent"), emit,
          line("10:00:00 - Send: 075\r\n(0 bytes)")},
         {R"(recv "X\\r" 75)", "fault \"mute\"", "\"station\"", R"(send "075\\r\\n")"}},
        {"an X waiting for its load line has none",
         {line("10:00:00 - Recv: X\r"), release, line("10:00:01 - Recv: X\r"),
          line("10:00:01 - Send: 200\r\n(5 bytes)")},
         {R"(recv "X\\r" null)", R"(recv "X\\r" 200)", R"(send "200\\r\\n")"}},
        {"a line that is no reply lets it go first",
         {line("10:00:00 - Recv: X\r"), line("10:00:00 - Ctrl: hr 90"),
          line("10:00:00 - Recv: W\r"), line("10:00:00 - Send: 100\r\n(5 bytes)")},
         {R"(recv "X\\r" null)", "\"ctrl\"", R"(recv "W\\r" null)", R"(send "100\\r\\n")"}},
        {"nothing held, nothing to release",
         {release, line("10:00:00 - Recv: B\r"), release, line("10:00:00 - Send: B100\r(5 bytes)")},
         {R"(recv "B\\r" null)", R"(send "B100\\r")"}},
    };
    for (const auto& c : cases) {
        appended.clear();
        CapturingLog view;
        CEventLog log(
            view,
            [] {
                return EventStamp{"2026-12-15T10:00:00.000+01:00", 0, 0};
            },
            [] {
                return EventSource{"stdin", "stdin"};
            });
        std::vector<std::string> events;
        std::vector<std::string> followed;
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
            log.Record(file);
            for (const Step& step : c.steps) {
                step(log);
            }
            log.ReleaseHeld();
            file.Drain();
            fileText = ReadFile(path);
        }
        EXPECT_EQ(events, c.events) << c.name;
        // The file makes its events apart, on its writer: the same ones, in the same order.
        std::string followedText;
        for (const std::string& event : followed) {
            followedText += event + "\n";
        }
        EXPECT_EQ(fileText, followedText) << c.name;
        // The view gets every line at once, unchanged.
        EXPECT_EQ(view.lines, appended) << c.name;
    }
}

// A reply that had to wait for its end is logged late: its event tells when it came, the lines
// around it when they are logged.
TEST(EventLog, ALineLoggedLateCarriesTheStampOfWhatItTells) {
    CapturingLog view;
    std::int64_t nowMs = 100;
    CEventLog log(
        view,
        [&nowMs] {
            return EventStamp{"now", nowMs, 2};
        },
        [] {
            return EventSource{"stdin", "stdin"};
        });
    std::vector<std::string> events;
    log.Follow([&](std::string_view event) { events.emplace_back(event); });
    log.AppendLog("10:00:00 - Recv: M\r");
    nowMs = 150;
    log.AppendLogAt("10:00:00 - Dev: NR:01\r(6 bytes)", EventStamp{"then", 101, 1});
    log.AppendLog("10:00:00 - Recv: I\r");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].find(R"("time":"now","ms":100,"tick":2)"), std::string::npos) << events[0];
    EXPECT_NE(events[1].find(R"("type":"dev","time":"then","ms":101,"tick":1)"), std::string::npos)
        << events[1];
    EXPECT_NE(events[2].find(R"("time":"now","ms":150,"tick":2)"), std::string::npos) << events[2];
    EXPECT_EQ(view.lines.size(), 3u);
}

}  // namespace
