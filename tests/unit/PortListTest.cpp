// Finding the port number in an entry and rebuilding the port list from enumerated texts.
#include <gtest/gtest.h>

#include "serial/PortList.h"

namespace {

// One entry text and the number expected from it; nullopt stands for no number found.
struct NumberCase {
    const char* text;
    std::optional<std::int32_t> number;
};

class FindPortNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FindPortNumberTest, TakesTheFirstComFollowedByADigit) {
    EXPECT_EQ(FindPortNumber(GetParam().text), GetParam().number) << GetParam().text;
}

// In COMCOM5 the first COM is followed by C, so the second one counts. Digits are read up to the
// first other character, so COM12a34 gives 12. A number above the 32-bit maximum is held at it:
// 2147483648 becomes 2147483647. A minus sign is no digit, so COM-1 has no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPortNumberTest,
    ::testing::Values(
        NumberCase{"/dev/ttyUSB0 - FTDI (COM12)", 12}, NumberCase{"x COM3", 3},
        NumberCase{"COM5", 5},  // not listed, but its number is found
        NumberCase{"USB COMA then COM4", 4}, NumberCase{"COMCOM5", 5}, NumberCase{"port COM007", 7},
        NumberCase{"port COM0", 0}, NumberCase{"port COM000", 0}, NumberCase{"port COM12a34", 12},
        NumberCase{"port COM2147483647", 2147483647}, NumberCase{"port COM2147483648", 2147483647},
        NumberCase{"port COM99999999999999999999999", 2147483647},
        NumberCase{"port COM-1", std::nullopt}, NumberCase{"port com3", std::nullopt},
        NumberCase{"port COM", std::nullopt}, NumberCase{"port C O M 3", std::nullopt},
        NumberCase{"", std::nullopt}, NumberCase{"串口 COM9 (虚拟)", 9}));

// One enumerated text and whether it may appear in the port list.
struct ListedCase {
    const char* text;
    bool listed;
};

class IsListedPortTextTest : public ::testing::TestWithParam<ListedCase> {};

// A text that begins with COM is refused even if another COM follows, as in "COM3 - also COM4". No
// digit is needed: xCOM is listed although it holds no port number.
TEST_P(IsListedPortTextTest, NeedsComButNotAtTheStart) {
    EXPECT_EQ(IsListedPortText(GetParam().text), GetParam().listed) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, IsListedPortTextTest,
                         ::testing::Values(ListedCase{"/dev/ttyS0 (COM1)", true},
                                           ListedCase{"xCOM", true}, ListedCase{"COM3", false},
                                           ListedCase{"COM3 - also COM4", false},
                                           ListedCase{"/dev/ttyS0 (com1)", false},
                                           ListedCase{"", false}));

using Texts = std::vector<std::string>;

// The state that RefreshPortList changes in place: the entries, the selected index (-1 for none)
// and the remembered text. A test sets it up as it was before the refresh and then calls Run.
struct Rebuild {
    Texts entries;
    std::int32_t nPort = -1;
    std::string strPort;

    void Run(const Texts& enumerated) { RefreshPortList(entries, nPort, strPort, enumerated); }
};

TEST(RefreshPortListTest, ListsUsableTextsInOrderAndLeavesOutTextsBeginningWithCom) {
    Rebuild list;
    // The second text begins with COM and the third has none; both drop out and the rest keep
    // their order.
    list.Run({"/dev/ttyS0 (COM1)", "COM2 - COM3", "no port", "/dev/ttyUSB0 - FTDI (COM12)"});
    EXPECT_EQ(list.entries, (Texts{"/dev/ttyS0 (COM1)", "/dev/ttyUSB0 - FTDI (COM12)"}));
    EXPECT_EQ(list.nPort, -1);
    EXPECT_EQ(list.strPort, "");
}

TEST(RefreshPortListTest, SelectsTheSavedTextAtItsNewPosition) {
    // Nothing is selected yet, so the remembered text decides; it is found at index 2.
    Rebuild list{{}, -1, "/dev/ttyUSB0 (COM3)"};
    list.Run({"/dev/ttyS0 (COM1)", "/dev/ttyS1 (COM2)", "/dev/ttyUSB0 (COM3)"});
    EXPECT_EQ(list.nPort, 2);
    EXPECT_EQ(list.strPort, "/dev/ttyUSB0 (COM3)");
}

TEST(RefreshPortListTest, ASavedTextDifferingInCaseSelectsNothingAndIsForgotten) {
    Rebuild list{{}, -1, "/dev/ttyusb0 (COM3)"};
    list.Run({"/dev/ttyUSB0 (COM3)"});
    // The comparison is exact. Without a match the remembered text is emptied too, so a later
    // refresh cannot bring it back.
    EXPECT_EQ(list.nPort, -1);
    EXPECT_EQ(list.strPort, "");
}

TEST(RefreshPortListTest, KeepsTheSelectedEntrySelectedAtItsNewPosition) {
    Rebuild list;
    list.Run({"a (COM1)", "b (COM2)"});
    list.nPort = 1;
    // The entry at nPort takes precedence over this text, which is then overwritten with the
    // selected entry.
    list.strPort = "something older";
    list.Run({"new (COM3)", "a (COM1)", "b (COM2)"});
    EXPECT_EQ(list.nPort, 2);
    EXPECT_EQ(list.strPort, "b (COM2)");
}

TEST(RefreshPortListTest, OfTwoEqualTextsTheLaterIsSelected) {
    Rebuild list{{}, -1, "a (COM1)"};
    list.Run({"a (COM1)", "b (COM2)", "a (COM1)"});
    EXPECT_EQ(list.entries.size(), 3u);
    // Equal texts are not merged; of the matches at 0 and 2 the last one wins.
    EXPECT_EQ(list.nPort, 2);
}

TEST(RefreshPortListTest, NoUsableTextEmptiesTheListAndTheRememberedText) {
    // Starts with a valid selection, so the index and the text must really be reset.
    Rebuild list{{"a (COM1)"}, 0, "a (COM1)"};
    list.Run({"COM1", "ttyS0"});
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(list.nPort, -1);
    EXPECT_EQ(list.strPort, "");
}

}  // namespace
