/*
 * Checks that a byte stream is split into replies at CR, or at CR LF where a LF may follow,
 * however the bytes arrive. Frame feeds pieces to a new CReplyFramer and gathers the finished
 * replies and the unfinished rest, and a table of cases runs through it under many cuts. Two
 * further tests cover the length limit and what Flush leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framing/ReplyFramer.h"

namespace {

// The finished replies in order, and the bytes that Flush still found without an end.
struct FramedBytes {
    std::vector<std::string> replies;
    std::string waiting;
};

FramedBytes Frame(bool lfMayFollow, const std::vector<std::string>& pieces) {
    CReplyFramer framer(lfMayFollow);
    FramedBytes framed;
    for (const std::string& piece : pieces) {
        for (std::string& reply : framer.Append(piece)) {
            framed.replies.push_back(std::move(reply));
        }
    }
    framed.waiting = framer.Flush();
    // Flush must hand out everything that was held, so nothing may be pending after it.
    EXPECT_FALSE(framer.Pending());
    return framed;
}

struct FramingCase {
    const char* name;
    bool lfMayFollow;
    std::string bytes;
    std::vector<std::string> replies;
    std::string waiting;
};

// The expected replies hold for every way of cutting the bytes. The case with a NUL gives its
// length of 4, because a string made from a plain literal would stop at the NUL.
const std::vector<FramingCase> kCases{
    {"one CR reply", false, "H072\r", {"H072\r"}, ""},
    {"replies back to back", false, "B025\rH072\rn061\r", {"B025\r", "H072\r", "n061\r"}, ""},
    {"a LF after CR where none follows begins the next reply", false, "025\r\n", {"025\r"}, "\n"},
    {"CR LF where one may follow", true, "025\r\n030\r\n", {"025\r\n", "030\r\n"}, ""},
    {"CR then another reply where LF may follow",
     true,
     "0900P03V243\r025\r\n",
     {"0900P03V243\r", "025\r\n"},
     ""},
    {"a last CR waits for its LF", true, "NR:61\r", {}, "NR:61\r"},
    {"bytes without an end wait", false, "V02.0", {}, "V02.0"},
    {"a reply after bytes that ended waits whole", true, "025\r\nH07", {"025\r\n"}, "H07"},
    {"a LF alone is no end", true, "\nA\r\n", {"\nA\r\n"}, ""},
    {"bytes of 0x80 and above and NUL pass",
     false,
     std::string("\x85\0B\r", 4),
     {std::string("\x85\0B\r", 4)},
     ""},
};

}  // namespace

// Every case is fed whole, in two pieces at every split point, and byte by byte: a reply's end is
// found wherever the line happened to cut it.
TEST(ReplyFramer, RepliesEndAtCrOrCrLfWhereverTheBytesAreCut) {
    for (const FramingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const FramedBytes whole = Frame(c.lfMayFollow, {c.bytes});
        EXPECT_EQ(whole.replies, c.replies);
        EXPECT_EQ(whole.waiting, c.waiting);
        // Splits run from 1 to size - 1, so neither piece is empty: the five bytes of H072 and its
        // CR give four cuts.
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            SCOPED_TRACE(split);
            const FramedBytes cut =
                Frame(c.lfMayFollow, {c.bytes.substr(0, split), c.bytes.substr(split)});
            EXPECT_EQ(cut.replies, c.replies);
            EXPECT_EQ(cut.waiting, c.waiting);
        }
        std::vector<std::string> bytes;
        for (const char byte : c.bytes) {
            bytes.emplace_back(1, byte);
        }
        const FramedBytes single = Frame(c.lfMayFollow, bytes);
        EXPECT_EQ(single.replies, c.replies);
        EXPECT_EQ(single.waiting, c.waiting);
    }
}

TEST(ReplyFramer, AReplyThatNeverEndsIsCutAtTheLongestReply) {
    CReplyFramer framer(false);
    // Twice the limit plus 3 bytes gives two full replies and leaves xxx for Flush.
    const std::string endless(CReplyFramer::kLongestReply * 2 + 3, 'x');
    const std::vector<std::string> replies = framer.Append(endless);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].size(), CReplyFramer::kLongestReply);
    EXPECT_EQ(framer.Flush(), "xxx");

    // The cut comes before a LF can: a CR that fills the longest reply ends it at once.
    CReplyFramer lfMayFollow(true);
    const std::string full = std::string(CReplyFramer::kLongestReply - 1, 'x') + '\r';
    // The CR is the last byte that fits, so the framer does not wait for a LF; the LF that comes
    // opens the next bytes instead.
    EXPECT_EQ(lfMayFollow.Append(full + "\nB0"), (std::vector<std::string>{full}));
    EXPECT_EQ(lfMayFollow.Flush(), "\nB0");
}

TEST(ReplyFramer, FlushLeavesNothingForTheNextReply) {
    CReplyFramer framer(true);
    EXPECT_TRUE(framer.Append("NR:61\r").empty());
    EXPECT_TRUE(framer.Pending());
    EXPECT_EQ(framer.Flush(), "NR:61\r");
    // The LF arrives after its CR was flushed, so it is not joined to the old reply but starts the
    // next one.
    EXPECT_EQ(framer.Append("\n030\r\n"), (std::vector<std::string>{"\n030\r\n"}));
}
