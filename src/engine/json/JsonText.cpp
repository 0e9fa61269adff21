/*
 * Escapes text for JSON strings in a loop that alternates between two steps: a plain stretch is
 * copied whole, then the one character that stopped it is replaced, escaped or copied. Each round
 * with text left consumes at least one byte, so the loop ends on malformed input too.
 */
#include "engine/json/JsonText.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "engine/json/Utf8.h"

namespace {

// Printable ASCII but the quote and the backslash: the bulk of every text, taken as it is.
constexpr auto kPassesAsIs = [] {
    std::array<bool, 256> passes{};
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        passes[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
    }
    return passes;
}();

}  // namespace

std::size_t JsonPlainLength(std::string_view text) {
    std::size_t plain = 0;
    while (plain < text.size() && kPassesAsIs[static_cast<std::uint8_t>(text[plain])]) {
        ++plain;
    }
    return plain;
}

void AppendJsonText(std::string& out, std::string_view utf8) {
    while (!utf8.empty()) {
        const std::size_t plain = JsonPlainLength(utf8);
        out += utf8.substr(0, plain);
        utf8.remove_prefix(plain);
        if (utf8.empty()) {
            break;
        }
        const std::size_t length = Utf8SequenceLength(utf8);
        if (length == 0) {
            // Just one byte is given up per replacement, so a valid character right behind it
            // survives: 0xC3 0x41 becomes U+FFFD and then "A".
            out += "\xEF\xBF\xBD";
            utf8.remove_prefix(1);
            continue;
        }
        const char c = utf8[0];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(utf8.substr(0, length));
        }
        utf8.remove_prefix(length);
    }
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    AppendJsonText(out, utf8);
    out += '"';
}

std::string JsonString(std::string_view utf8) {
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}
