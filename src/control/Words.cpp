#include "control/Words.h"

#include <algorithm>

#include "engine/CharClass.h"

namespace {

constexpr std::string_view kBlanks = " \t";

}  // namespace

std::string_view CommandText(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    line = line.substr(0, line.find('#'));
    const std::size_t begin = line.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        return line.substr(line.size());
    }
    const std::size_t end = line.find_last_not_of(kBlanks);
    return line.substr(begin, end - begin + 1);
}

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
        if (digit > max || value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}
