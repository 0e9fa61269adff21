#include "output/LogEscape.h"

#include <array>
#include <cstdint>

#include "output/Utf8.h"

namespace {

void AppendHex(std::string& out, std::uint8_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

void AppendCharacter(std::string& out, std::string_view character) {
    const auto byte = static_cast<std::uint8_t>(character[0]);
    if (character.size() == 2 && byte == 0xC2 && static_cast<std::uint8_t>(character[1]) < 0xA0) {
        AppendHex(out, static_cast<std::uint8_t>(character[1]));
        return;
    }
    switch (byte) {
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\\':
            out += "\\\\";
            return;
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        AppendHex(out, byte);
    } else {
        out.append(character);
    }
}

// Printable ASCII but the backslash: the bulk of every line, taken as it is.
constexpr auto kPassesAsIs = [] {
    std::array<bool, 256> passes{};
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        passes[static_cast<std::size_t>(byte)] = byte != '\\';
    }
    return passes;
}();

}  // namespace

std::string EscapeLogLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 4);
    AppendEscapedLogLine(out, utf8);
    return out;
}

void AppendEscapedLogLine(std::string& out, std::string_view utf8) {
    while (!utf8.empty()) {
        std::size_t plain = 0;
        while (plain < utf8.size() && kPassesAsIs[static_cast<std::uint8_t>(utf8[plain])]) {
            ++plain;
        }
        out.append(utf8.data(), plain);
        utf8.remove_prefix(plain);
        if (utf8.empty()) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(utf8[0]);
        const std::size_t length = Utf8SequenceLength(utf8);
        if (length == 0) {
            AppendHex(out, byte);
            utf8.remove_prefix(1);
        } else {
            AppendCharacter(out, utf8.substr(0, length));
            utf8.remove_prefix(length);
        }
    }
}
