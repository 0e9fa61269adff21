/*
 * Makes log text fit one output line by copying plain stretches whole and escaping the rest
 * character by character. `AppendEscapedLogLine` alternates between `PlainRun`, which finds how
 * far the text passes unchanged, and one step for the character that stopped it. That step takes
 * at least one byte, so the loop ends on any input. `LogTextBytes` reads these escapes back.
 */
#include "output/LogEscape.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/json/Utf8.h"

namespace {

void AppendHex(std::string& out, std::uint8_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += "\\x";
    // Two uppercase digits for every value, so 0x1B gives "\x1B"; `LogTextBytes` accepts no
    // lowercase ones.
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

void AppendCharacter(std::string& out, std::string_view character) {
    const auto byte = static_cast<std::uint8_t>(character[0]);
    // After the lead 0xC2 the second byte equals the character's number, so 0xC2 0x85 gives
    // "\x85".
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

// Whether all eight bytes of `word` pass as they are: none below 0x20, none from 0x7F up, no
// backslash.
bool AllPassAsIs(std::uint64_t word) {
    constexpr std::uint64_t kEach = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    // Each test sets the high bit of a byte that fails: for a backslash, 0x5C ^ 0x5C = 0 and 0 - 1
    // = 0xFF. A borrow or carry can wrongly mark the byte above, but it starts only at a byte that
    // fails itself, so the answer for the whole word holds.
    const std::uint64_t below = (word - kEach * 0x20) & ~word;
    const std::uint64_t fromDel = (word + kEach * 0x01) | word;
    const std::uint64_t slash = word ^ (kEach * '\\');
    const std::uint64_t isSlash = (slash - kEach) & ~slash;
    return ((below | fromDel | isSlash) & kHigh) == 0;
}

// The length of the run at the front of `text` that passes as it is, eight bytes at a time.
std::size_t PlainRun(std::string_view text) {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    std::size_t plain = 0;
    for (std::uint64_t word = 0; plain + kWord <= text.size(); plain += kWord) {
        // Copied, since the text may start at any address and a direct 64-bit read would need
        // alignment.
        std::memcpy(&word, text.data() + plain, kWord);
        if (!AllPassAsIs(word)) {
            break;
        }
    }
    // Finds the exact byte that stopped the word loop, and covers a tail shorter than eight bytes.
    while (plain < text.size() && kPassesAsIs[static_cast<std::uint8_t>(text[plain])]) {
        ++plain;
    }
    return plain;
}

}  // namespace

std::string EscapeLogLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 4);
    AppendEscapedLogLine(out, utf8);
    return out;
}

void AppendEscapedLogLine(std::string& out, std::string_view utf8) {
    while (!utf8.empty()) {
        const std::size_t plain = PlainRun(utf8);
        out.append(utf8.data(), plain);
        utf8.remove_prefix(plain);
        if (utf8.empty()) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(utf8[0]);
        const std::size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(utf8);
        if (length == 0) {
            AppendHex(out, byte);
            utf8.remove_prefix(1);
        } else {
            AppendCharacter(out, utf8.substr(0, length));
            utf8.remove_prefix(length);
        }
    }
}
