/*
 * Checks the conversion of leading decimal text to a 32-bit number against a table of inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/dialects/DecimalConversion.h"

namespace {

TEST(DecimalConversion, ReadsTheLeadingNumberLikeTheCLibrary) {
    // Values out of range stop at the nearest limit, and text without a leading number gives 0.
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit in an int.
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
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ParseDecimal(text.c_str()), value) << '"' << text << '"';
    }
}

}  // namespace
