/*
 * Stateless helpers that trim a command line, take words off it, read numbers and times, and quote
 * a word for a message. The views they return point into the caller's text, which has to outlive
 * them. ParseSimulatedTime reads its fields with ParseDecimal, and both return nothing rather than
 * let a value wrap round.
 */
#include "control/Words.h"

#include <algorithm>
#include <limits>

#include "engine/CharClass.h"

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::uint64_t kLatestTick = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSecondsPerMinute = 60;
// A quoted word cut to this many bytes.
constexpr std::size_t kQuotedWordMax = 40;

}  // namespace

std::string_view CommandText(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    line = line.substr(0, line.find('#'));
    const std::size_t begin = line.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        // Empty, yet still pointing into the caller's text.
        return line.substr(line.size());
    }
    const std::size_t end = line.find_last_not_of(kBlanks);
    return line.substr(begin, end - begin + 1);
}

// Also drops the blanks after the word, so text is empty once the last word is taken. A leading
// blank would give an empty word.
std::string_view TakeWord(std::string_view& text) {
    const std::size_t wordEnd = std::min(text.find_first_of(kBlanks), text.size());
    const std::string_view word = text.substr(0, wordEnd);
    const std::size_t next = text.find_first_not_of(kBlanks, wordEnd);
    text.remove_prefix(next == std::string_view::npos ? text.size() : next);
    return word;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view word, std::uint64_t max) {
    if (word.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : word) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value never passes max or overflows. With max 250 and
        // value 25, a digit 0 passes (25 against 250 / 10) and a 1 fails (25 against 249 / 10).
        // The first test keeps max - digit from wrapping.
        if (digit > max || value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> ParseSimulatedTime(std::string_view word) {
    std::size_t colon = word.find(':');
    auto total = ParseDecimal(word.substr(0, colon), kLatestTick);
    for (int fields = 1; total && colon != std::string_view::npos; ++fields) {
        word.remove_prefix(colon + 1);
        colon = word.find(':');
        const std::string_view field = word.substr(0, colon);
        const auto sixtieths = ParseDecimal(field, kSecondsPerMinute - 1);
        // The third colon is one too many. For 2:05 the total goes from 2 to 2 * 60 + 5 = 125;
        // without a colon the number is the tick itself.
        if (fields == 3 || field.size() != 2 || !sixtieths ||
            *total > (kLatestTick - *sixtieths) / kSecondsPerMinute) {
            return std::nullopt;
        }
        total = *total * kSecondsPerMinute + *sixtieths;
    }
    return total;
}

std::string QuoteWord(std::string_view word) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string quoted = "'";
    for (const char c : word.substr(0, kQuotedWordMax)) {
        const auto byte = static_cast<unsigned char>(c);
        // Blanks, control bytes, bytes beyond ASCII, quotes and backslashes are written as hex, a
        // tab as \x09, so the closing quote stays unambiguous.
        if (byte > 0x20 && byte < 0x7F && c != '\'' && c != '\\') {
            quoted.push_back(c);
        } else {
            quoted += "\\x";
            quoted.push_back(kHex[byte >> 4]);
            quoted.push_back(kHex[byte & 0x0F]);
        }
    }
    quoted += word.size() > kQuotedWordMax ? "...'" : "'";
    return quoted;
}
