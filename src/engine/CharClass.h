#pragma once

// An ASCII decimal digit, whatever the locale.
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
