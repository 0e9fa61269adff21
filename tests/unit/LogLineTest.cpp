#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/records/LogLine.h"
#include "support/Records.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Lines of received bytes and of replies, short and long, plain and not: each the same text
// whichever way it is made.
TEST(LogLine, BytesAndRepliesBecomeTheirTextAtAnyLength) {
    const struct {
        LogRecord record;
        std::string line;
    } cases[] = {
        {StrayRecord(""), "10:00:05 - Recv: "},
        // A zero byte of the station is left out; one of a reply is shown.
        {StrayRecord("B\0\r"sv), "10:00:05 - Recv: B\r"},
        {SendRecord("B\0\r"sv, 3), "10:00:05 - Send: B\0\r(3 bytes)"s},
        // A byte of 0x80 and above takes two characters, also as the last of a short line.
        {StrayRecord("B\xFF"), "10:00:05 - Recv: B\xC3\xBF"},
        {SendRecord("H072\r\x80", 6), "10:00:05 - Send: H072\r\xC2\x80(6 bytes)"},
        {DevRecord("\xE9"), "10:00:05 - Dev: \xC3\xA9(1 bytes)"},
        {SendRecord("B000\r", 0), "10:00:05 - Send: B000\r(0 bytes)"},
        {SendRecord("B000\r", std::numeric_limits<std::int64_t>::min()),
         "10:00:05 - Send: B000\r(-9223372036854775808 bytes)"},
        {SendRecord("B000\r", std::numeric_limits<std::int64_t>::max()),
         "10:00:05 - Send: B000\r(9223372036854775807 bytes)"},
        // A clock out of its range gives a longer stamp.
        {StrayRecord("B\r", "100:00:05"), "100:00:05 - Recv: B\r"},
        {SendRecord("B000\r", 5, "100:00:05"), "100:00:05 - Send: B000\r(5 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogLine(c.record), c.line);
    }
    for (std::size_t size = 0; size <= 300; ++size) {
        const std::string bytes(size, 'z');
        const std::string count = "(" + std::to_string(size) + " bytes)";
        EXPECT_EQ(LogLine(StrayRecord(bytes)), "10:00:05 - Recv: " + bytes) << size;
        EXPECT_EQ(LogLine(SendRecord(bytes, static_cast<std::int64_t>(size))),
                  "10:00:05 - Send: " + bytes + count)
            << size;
        EXPECT_EQ(LogLine(DevRecord(bytes)), "10:00:05 - Dev: " + bytes + count) << size;
        EXPECT_EQ(LogLine(StrayRecord(bytes + "\xC0")), "10:00:05 - Recv: " + bytes + "\xC3\x80")
            << size;
    }
}

}  // namespace
