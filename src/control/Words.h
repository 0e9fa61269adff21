#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The command part of a line: without a trailing CR, its comment (from the first `#`) and the
// blanks (spaces and tabs) around it. Always a part of `line`.
std::string_view CommandText(std::string_view line);

// Takes the first word off `text`, which starts with one, and the blanks after it.
std::string_view TakeWord(std::string_view& text);

// A word of decimal digits only (no sign, leading zeros allowed) with a value up to `max`.
std::optional<std::uint64_t> ParseDecimal(std::string_view word, std::uint64_t max);
