/*
 * Checks the conversions between decimal text and 32-bit numbers. Reading is compared with a fixed
 * table, writing with what snprintf produces for the same number and width.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "engine/dialects/DecimalConversion.h"

namespace {

TEST(DecimalConversion, ReadsTheLeadingNumberLikeTheCLibrary) {
    const std::pair<std::string, std::int32_t> cases[] = {
        {"", 0},
        {"100", 100},
        {"007", 7},
        {" \t\n\v\f\r80", 80},
        {"+12", 12},
        {"-5", -5},
        {"1O0", 1},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"123456789012345678901234567890", 2147483647},
        {"-123456789012345678901234567890", -2147483647 - 1},
        {"000000000000000000000000000042", 42},
    };
    // Blanks and one sign may come first, and reading stops at the first character that is no
    // digit: "1O0", with a letter O, gives 1. Without digits the result is 0, and numbers out of
    // range end at the nearest limit.
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ParseDecimal(text.c_str()), value) << '"' << text << '"';
    }
}

TEST(DecimalConversion, WritesPaddedNumbersLikeTheCLibrary) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t values[] = {0,  7,  42,  99,  100,  999,  1000,  123456,  kMax,
                                   -1, -5, -42, -99, -100, -999, -1000, -123456, kMin};
    for (const int width : {2, 3}) {
        for (const std::int32_t value : values) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%0*d", width, value);
            // The leading "x" shows that the number is appended and the text before it kept.
            std::string text = "x";
            AppendPadded(text, value, static_cast<std::size_t>(width));
            EXPECT_EQ(text, std::string("x") + expected) << "width " << width << ", " << value;
        }
    }
    EXPECT_EQ(NumberReply("H", 72, "\r"), "H072\r");
    // The sign counts towards the width of three, hence "-07".
    EXPECT_EQ(NumberReply("", -7, "\r\n"), "-07\r\n");
}

}  // namespace
