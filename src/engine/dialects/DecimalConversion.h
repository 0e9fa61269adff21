#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads the leading decimal number of a zero-terminated text the way the C library does:
// leading white space, one optional sign, digits up to the first other byte. No digit gives 0;
// a value beyond the 32-bit range gives the nearest limit.
std::int32_t ParseDecimal(const char* text);

// Appends `value` as the C library's "%0<width>d" writes it: the sign, then the digits, with
// zeros between them up to `width` characters in all.
void AppendPadded(std::string& text, std::int32_t value, std::size_t width);
// `head`, `value` as "%03d" writes it, and `tail`: the form of most replies.
std::string NumberReply(std::string_view head, std::int32_t value, std::string_view tail);
