#include "output/LogEscape.h"

#include <cstdint>

namespace {

void AppendHex(std::string& out, std::uint8_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

// Length of the valid UTF-8 sequence at the front of `text`, 0 when it is not one.
std::size_t SequenceLength(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    std::uint32_t code = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < min || code > 0x10FFFF || surrogate ? 0 : length;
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

}  // namespace

std::string EscapeLogLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto byte = static_cast<std::uint8_t>(utf8[0]);
        const std::size_t length = byte < 0x80 ? 1 : SequenceLength(utf8);
        if (length == 0) {
            AppendHex(out, byte);
            utf8.remove_prefix(1);
        } else {
            AppendCharacter(out, utf8.substr(0, length));
            utf8.remove_prefix(length);
        }
    }
    return out;
}
