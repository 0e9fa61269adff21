/*
 * Checks that a seed fixes the draws, that draws stay within 0 and kRandomMax, and how a draw is
 * scaled onto a range.
 */
#include <gtest/gtest.h>

#include "engine/RandomSource.h"

namespace {

TEST(RandomSource, SeedOneGivesTheKnownSequence) {
    CLcgRandom random;
    random.Seed(1);
    EXPECT_EQ(random.Draw(), 41);
    EXPECT_EQ(random.Draw(), 18467);
    EXPECT_EQ(random.Draw(), 6334);
    EXPECT_EQ(random.Draw(), 26500);
}

TEST(RandomSource, SameSeedSameDraws) {
    CLcgRandom a;
    CLcgRandom b;
    a.Seed(0xDEADBEEF);
    b.Seed(0xDEADBEEF);
    for (int i = 0; i < 1000; ++i) {
        const int r = a.Draw();
        ASSERT_EQ(r, b.Draw());
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kRandomMax);
    }
}

TEST(RandomSource, ScaledDrawsReachTheTopOnlyAtTheLargestDraw) {
    EXPECT_EQ(ScaleDraw(30, 20, 0), 30);
    // 20 * 32766 / 32767 is just under 20 and is cut to 19, hence 49.
    EXPECT_EQ(ScaleDraw(30, 20, 32766), 49);
    EXPECT_EQ(ScaleDraw(30, 20, 32767), 50);
    EXPECT_EQ(ScaleDraw(70, 50, 32767), 120);
    EXPECT_EQ(ScaleDraw(55, 10, 16384), 60);
}

}  // namespace
