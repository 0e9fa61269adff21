#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The command part of a line: without a trailing CR, its comment (from the first `#`) and the
// blanks (spaces and tabs) around it. Always a part of `line`.
std::string_view CommandText(std::string_view line);

// Takes the first word off `text`, which starts with one, and the blanks after it.
std::string_view TakeWord(std::string_view& text);

// A word of decimal digits only (no sign, leading zeros allowed) with a value up to `max`.
std::optional<std::uint64_t> ParseDecimal(std::string_view word, std::uint64_t max);

// Simulated time at one tick a second: a tick count, M:SS or H:MM:SS; the first field takes any
// number of digits, the others exactly two, 00 to 59.
std::optional<std::uint64_t> ParseSimulatedTime(std::string_view word);

// `word` in single quotes for an error message: printable ASCII stays, any other byte, the quote
// and the backslash become \xNN, and a long word is cut.
std::string QuoteWord(std::string_view word);
