#include "engine/dialects/DecimalConversion.h"

#include <array>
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

void AppendPadded(std::string& text, std::int32_t value, std::size_t width) {
    // Widened first: the smallest value has no 32-bit magnitude.
    const std::int64_t wide = value;
    std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t sign = value < 0 ? 1 : 0;
    if (sign != 0) {
        text += '-';
    }
    if (width > count + sign) {
        text.append(width - count - sign, '0');
    }
    while (count > 0) {
        text += digits[--count];
    }
}

std::string NumberReply(std::string_view head, std::int32_t value, std::string_view tail) {
    std::string reply(head);
    AppendPadded(reply, value, 3);
    reply += tail;
    return reply;
}
