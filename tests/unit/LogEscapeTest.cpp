#include <gtest/gtest.h>

#include <string>

#include "output/LogEscape.h"

namespace {

TEST(LogEscape, OneLogLineStaysOneOutputLine) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"12:00:05 - Send: B025\r(5 bytes)", "12:00:05 - Send: B025\\r(5 bytes)"},
        {"12:00:05 - Send: 100\r\n(5 bytes)", "12:00:05 - Send: 100\\r\\n(5 bytes)"},
        {"a\tb\\c", "a\\tb\\\\c"},
        {std::string("\x01\x1f\x7f", 3), "\\x01\\x1F\\x7F"},
        {std::string("x\0y", 3), "x\\x00y"},
        // Received bytes 0x80, 0x9F, 0xA0 and 0xFF as the engine writes them (U+0080 ...).
        {"\xC2\x80\xC2\x9F", "\\x80\\x9F"},
        {"\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
        {"串口已经打开(Ergoline2.4K P10,COM3)!", "串口已经打开(Ergoline2.4K P10,COM3)!"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Not UTF-8: truncated, overlong, stray continuation, surrogate.
        {"\xE4\xB8", "\\xE4\\xB8"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\x80z", "\\x80z"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeLogLine(c.in), c.out) << c.out;
    }
}

}  // namespace
