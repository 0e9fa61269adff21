/*
 * Checks the search for the load value that follows an X command in the receive queue. The search
 * takes the last CR that stands right behind a digit, and a later X takes over from the first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/framing/LoadLine.h"
#include "engine/framing/ReceiveQueue.h"

namespace {

struct LoadLineCase {
    std::string queue;
    // Zero-based place of the CR that ends the first X command. In "X\r30\rX\r40\r" it is 1, and
    // the result is 5 and 9: the second X and the last CR.
    std::int32_t last;
    std::optional<std::pair<std::int32_t, std::int32_t>> found;
};

TEST(LoadLine, FindsTheLastCrBehindADigitAndTheXThatTakesOver) {
    const LoadLineCase cases[] = {
        {"X\r100\r", 1, std::pair{1, 5}},    {"X\r", 1, std::nullopt},
        {"X\r\r", 1, std::nullopt},          {"X\rab\r", 1, std::nullopt},
        {"X\r5\r7\r", 1, std::pair{1, 5}},   {"X\r30\rX\r40\r", 1, std::pair{5, 9}},
        {"X\r100\rD\r", 1, std::pair{1, 5}}, {"X1\r", 2, std::nullopt},
        {"zX\r9\r", 2, std::pair{2, 4}},
    };
    for (const LoadLineCase& c : cases) {
        CReceiveQueue queue;
        queue.Append(reinterpret_cast<const std::uint8_t*>(c.queue.data()), c.queue.size());
        const std::optional<LoadLine> line = FindLoadLine(queue, c.last);
        ASSERT_EQ(line.has_value(), c.found.has_value()) << c.queue;
        if (line) {
            EXPECT_EQ(line->valueStart, c.found->first) << c.queue;
            EXPECT_EQ(line->valueEnd, c.found->second) << c.queue;
        }
    }
}

TEST(LoadLine, SearchedPartIsNotSearchedAgain) {
    CReceiveQueue queue;
    const std::string bytes = "X\r1\rab";
    queue.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Starting at 6, behind all bytes, misses the CR at 3 that a search from 0 finds.
    EXPECT_FALSE(FindLoadLine(queue, 1, 6).has_value());
    EXPECT_TRUE(FindLoadLine(queue, 1, 0).has_value());
}

}  // namespace
