/*
 * Turns escaped log text back into bytes. `LogTextBytes` walks the text once, leaving backslashes
 * to `Escape` and folding two-byte characters into one byte. The first thing it cannot read ends
 * the walk with none, so no partial result comes back.
 */
#include "output/LogUnescape.h"

#include <cstdint>
#include <utility>

#include "engine/json/Utf8.h"

namespace {

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Uppercase only, as `AppendHex` writes them.
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// The escape at the front of `text` (which starts with a backslash): its byte and length.
std::optional<std::pair<char, std::size_t>> Escape(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    switch (text[1]) {
        case 'r':
            return std::pair{'\r', std::size_t{2}};
        case 'n':
            return std::pair{'\n', std::size_t{2}};
        case 't':
            return std::pair{'\t', std::size_t{2}};
        case '\\':
            return std::pair{'\\', std::size_t{2}};
        case 'x':
            // Both digits must be there: "\x9F" gives 9 * 16 + 15 = 159, the byte 0x9F, while
            // "\x9" at the end of the text is refused.
            if (text.size() >= 4) {
                const auto high = HexDigit(text[2]);
                const auto low = HexDigit(text[3]);
                if (high && low) {
                    return std::pair{static_cast<char>(*high * 16 + *low), std::size_t{4}};
                }
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> LogTextBytes(std::string_view escaped) {
    std::string bytes;
    while (!escaped.empty()) {
        if (escaped.front() == '\\') {
            const auto escape = Escape(escaped);
            if (!escape) {
                return std::nullopt;
            }
            bytes.push_back(escape->first);
            escaped.remove_prefix(escape->second);
            continue;
        }
        const std::size_t length = Utf8SequenceLength(escaped);
        if (length == 1) {
            bytes.push_back(escaped.front());
        } else if (length == 2 && static_cast<std::uint8_t>(escaped[0]) <= 0xC3) {
            // The leads 0xC2 and 0xC3 cover U+0080 to U+00FF, the two-byte characters whose number
            // fits one byte. For 0xC3 0xA9, 3 << 6 is 0xC0, and with 0x29 that makes 0xE9.
            const auto lead = static_cast<std::uint8_t>(escaped[0]);
            const auto tail = static_cast<std::uint8_t>(escaped[1]);
            bytes.push_back(static_cast<char>(((lead & 0x1F) << 6) | (tail & 0x3F)));
        } else {
            return std::nullopt;
        }
        escaped.remove_prefix(length);
    }
    return bytes;
}
