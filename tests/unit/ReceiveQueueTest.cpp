/*
 * Checks a byte queue that grows at the back and loses bytes at the front or from the middle. One
 * test runs a table of erasures, each with and without bytes consumed beforehand; the other
 * applies 20000 pseudo-random changes to the queue and to a std::deque and compares the two after
 * every step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "engine/framing/ReceiveQueue.h"

namespace {

// The length is passed along, so zero bytes in the middle are appended like any others.
void Append(CReceiveQueue& queue, std::string_view bytes) {
    queue.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string Text(const CReceiveQueue& queue) { return std::string(queue.View(0, queue.Size())); }

struct EraseCase {
    const char* name;
    std::string before;
    std::int32_t first;
    // Inclusive: erasing 1 to 2 from zB\rD\r takes out B and its CR.
    std::int32_t last;
    std::string after;
};

TEST(ReceiveQueue, EraseKeepsTheBytesOnBothSidesInOrder) {
    // Both sides, whichever is the shorter one that moves, and after consumed bytes at the front.
    const EraseCase cases[] = {
        {"FewBytesAhead", "zB\rD\rH\rO\r", 1, 2, "zD\rH\rO\r"},
        {"FewBytesBehind", "zzzzzB\rD\r", 5, 6, "zzzzzD\r"},
        {"EqualSides", "aB\rb", 1, 2, "ab"},
        {"AtTheFront", "B\rD\r", 0, 1, "D\r"},
        {"AtTheBack", "zzB\r", 2, 3, "zz"},
        {"Everything", "B\r", 0, 1, ""},
    };
    for (const EraseCase& c : cases) {
        for (const std::string consumed : {"", "xyz"}) {
            CReceiveQueue queue;
            Append(queue, consumed + c.before);
            // Positions in the table count from the first byte left, not from where the storage
            // begins. With nothing consumed this erases 0 bytes, which must change nothing.
            queue.EraseFront(static_cast<std::int32_t>(consumed.size()));
            queue.Erase(c.first, c.last);
            EXPECT_EQ(Text(queue), c.after) << c.name << " behind " << consumed.size();
            // Appending afterwards shows that the end of the queue is right too, not only the
            // bytes in view.
            Append(queue, "W5\r");
            EXPECT_EQ(Text(queue), c.after + "W5\r") << c.name << " behind " << consumed.size();
        }
    }
}

TEST(ReceiveQueue, HoldsWhatAQueueOfBytesHoldsThroughAnyMixOfChanges) {
    // Against a plain double-ended queue, with the consumed bytes at the front going at many
    // different moments.
    CReceiveQueue queue;
    std::deque<char> model;
    // A fixed seed, so a failure comes back at the same step.
    std::uint32_t seed = 12345;
    const auto draw = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // Drops the low bits, which repeat after short periods in a generator of this kind.
        return (seed >> 8) % bound;
    };
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t action = draw(10);
        const auto size = static_cast<std::int32_t>(model.size());
        // Of ten actions five append, three erase a range, one erases at the front and one may
        // clear. An empty queue always gets bytes, which also keeps draw from dividing by zero.
        if (action < 5 || size == 0) {
            std::string bytes(draw(40) + 1, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(draw(256));
            }
            Append(queue, bytes);
            model.insert(model.end(), bytes.begin(), bytes.end());
        } else if (action < 8) {
            const auto first = static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(size)));
            // Stays within the queue: with 10 bytes and first at 7, last falls between 7 and 9.
            const auto last = first + static_cast<std::int32_t>(
                                          draw(static_cast<std::uint32_t>(size - first)));
            queue.Erase(first, last);
            // The deque takes a half-open range, hence the one added to the inclusive end.
            model.erase(model.begin() + first, model.begin() + last + 1);
        } else if (action < 9) {
            // From 1 up to the full size, so the front erasure can also empty the queue.
            const auto count = static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(size)) + 1);
            queue.EraseFront(count);
            model.erase(model.begin(), model.begin() + count);
        } else if (draw(50) == 0) {
            // Reached about once in 500 steps, so the queue has time to grow long in between.
            queue.Clear();
            model.clear();
        }
        ASSERT_EQ(queue.Size(), static_cast<std::int32_t>(model.size())) << "step " << step;
        ASSERT_EQ(queue.Empty(), model.empty()) << "step " << step;
        ASSERT_EQ(Text(queue), std::string(model.begin(), model.end())) << "step " << step;
        if (!model.empty()) {
            const std::int32_t last = queue.Size() - 1;
            ASSERT_EQ(queue[last], static_cast<std::uint8_t>(model.back())) << "step " << step;
        }
    }
}

}  // namespace
