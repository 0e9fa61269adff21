#pragma once

#include <cstdint>

// Reads the leading decimal number of a zero-terminated text the way the C library does:
// leading white space, one optional sign, digits up to the first other byte. No digit gives 0;
// a value beyond the 32-bit range gives the nearest limit.
std::int32_t ParseDecimal(const char* text);
