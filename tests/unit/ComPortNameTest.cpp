// The number a Windows port's own name gives it.
#include <gtest/gtest.h>

#include "serial/ComPortName.h"

namespace {

struct NameCase {
    const char* name;
    // Empty where the name is to be refused, so that a refusal cannot be mistaken for a number.
    std::optional<std::int32_t> number;
};

class ComNameNumberTest : public ::testing::TestWithParam<NameCase> {};

// The name is streamed into the failure because the generated test names carry only the index of
// the case.
TEST_P(ComNameNumberTest, IsTheNumberOfTheWholeName) {
    EXPECT_EQ(ComNameNumber(GetParam().name), GetParam().number) << GetParam().name;
}

// 2147483647 is the largest std::int32_t, and one more has to give no number instead of wrapping.
// A leading zero, a blank in front or a letter behind refuses the whole name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComNameNumberTest,
    ::testing::Values(NameCase{"COM3", 3}, NameCase{"COM12", 12}, NameCase{R"(\\.\COM12)", 12},
                      NameCase{"com7", 7}, NameCase{"Com255", 255},
                      NameCase{"COM2147483647", 2147483647},
                      NameCase{"COM2147483648", std::nullopt}, NameCase{"COM0", std::nullopt},
                      NameCase{"COM03", std::nullopt}, NameCase{"COM", std::nullopt},
                      NameCase{"COM3a", std::nullopt}, NameCase{"COM-3", std::nullopt},
                      NameCase{" COM3", std::nullopt}, NameCase{R"(\\.\CNCA0)", std::nullopt},
                      NameCase{R"(\\?\COM3)", std::nullopt}, NameCase{"/tmp/COM1", std::nullopt},
                      NameCase{"/dev/ttyS0", std::nullopt}, NameCase{"", std::nullopt}));

}  // namespace
