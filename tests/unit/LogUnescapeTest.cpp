#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/framing/RecvText.h"
#include "output/LogEscape.h"
#include "output/LogUnescape.h"

// A recording keeps the bytes of a line as the log escapes them; every byte comes back.
TEST(LogUnescape, EveryByteComesBackFromItsEscapedText) {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    bytes += "H072\r\n\\x41";
    std::string text;
    for (const char byte : bytes) {
        AppendByteAsText(text, static_cast<std::uint8_t>(byte));
    }
    EXPECT_EQ(LogTextBytes(EscapeLogLine(text)), bytes);
    // Runs of plain bytes are copied whole: the text is the same.
    std::string runs = "Dev: ";
    AppendBytesAsText(runs, bytes);
    EXPECT_EQ(runs, "Dev: " + text);
}

TEST(LogUnescape, TextThatNoEscapingMakesIsRefused) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"B025\\r", std::string("B025\r")},
        {"\\x00\\x7F\\x9F", std::string("\x00\x7F\x9F", 3)},
        {"\xC2\xA0\xC3\xBF", std::string("\xA0\xFF")},
        {"\\", std::nullopt},
        {"\\q", std::nullopt},
        {"\\x4", std::nullopt},
        {"\\x4g", std::nullopt},
        {"\\x4a", std::nullopt},
        {"\xC4\x80", std::nullopt},      // U+0100
        {"\xE4\xB8\xAD", std::nullopt},  // a character of three bytes
        {"\xFF", std::nullopt},          // no UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogTextBytes(c.text), c.bytes) << c.text;
    }
}
