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

// Plain runs are taken several bytes at a time: every byte must still be found wherever it stands.
TEST(LogEscape, EveryByteIsEscapedAlikeWhereverItStandsInALongLine) {
    const std::string plain = "12:00:05 - Dev: H072 (5 bytes)";
    for (int value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        const std::string alone = EscapeLogLine(byte);
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            const std::string line = plain.substr(0, at) + byte + plain.substr(at);
            ASSERT_EQ(EscapeLogLine(line), plain.substr(0, at) + alone + plain.substr(at))
                << "byte " << value << " at " << at;
        }
    }
}

}  // namespace
