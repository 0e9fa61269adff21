/*
 * Skips white space, takes one sign and gathers digits in 64 bits, clamping to 32 bits at the end.
 */
#include "engine/dialects/DecimalConversion.h"

#include <limits>

#include "engine/CharClass.h"

namespace {
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::int32_t ParseDecimal(const char* text) {
    while (IsSpace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Accumulated as a magnitude that stops growing past the limit, so any length is safe.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; IsDigit(*text); ++text) {
        // Once past 2147483648 the magnitude stops growing, at 21474836489 at most, while further
        // digits are still skipped.
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (*text - '0');
        }
    }
    if (negative) {
        // The magnitude 2147483648 is exactly the minimum when negative, but clamps to 2147483647
        // when positive.
        return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min()
                                   : static_cast<std::int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(magnitude);
}
