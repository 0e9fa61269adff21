#pragma once

#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence at the front of `text` (1 for ASCII), or 0 when the
// bytes there are not one: a stray continuation, an overlong form, a surrogate, past U+10FFFF, or
// cut short. `text` must not be empty.
std::size_t Utf8SequenceLength(std::string_view text);
