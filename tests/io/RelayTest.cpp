// A relay on the event loop, in front of a line that takes what the test lets it take.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/IoSupport.h"
#include "station/qt/Relay.h"

namespace {

class RelayTest : public ::testing::Test {
protected:
    std::string line;      // what the line took, in order
    std::size_t room = 0;  // what it takes next
    std::vector<std::size_t> dropped;
    CRelay relay{[this](std::string_view bytes) {
                     const std::size_t taken = std::min(room, bytes.size());
                     line.append(bytes.substr(0, taken));
                     room -= taken;
                     return taken;
                 },
                 [this](std::size_t count) { dropped.push_back(count); }};
};

TEST_F(RelayTest, WhatAFullLineDoesNotTakeWaitsInOrderAndPastTheBoundIsTold) {
    const std::size_t bound = CRelay::kMaxHeldBytes;
    room = 3;
    relay.Send("abcdef");
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(relay.Held(), 3u);
    room = 100;
    relay.Send("gh");
    EXPECT_EQ(line, "abcdefgh") << "what waited goes first";
    EXPECT_EQ(relay.Held(), 0u);

    line.clear();
    const std::string big(bound + 10, 'x');
    room = 0;
    relay.Send(big);
    relay.Send("yz");
    EXPECT_EQ(relay.Held(), bound);
    EXPECT_EQ(dropped, (std::vector<std::size_t>{10, 2}));
    // The line has room again and says nothing: the relay tries again by itself.
    room = 2 * bound;
    ASSERT_TRUE(WaitFor([this] { return relay.Held() == 0; }));
    EXPECT_EQ(line, std::string(bound, 'x'));
}

}  // namespace
