// Files written through CSafeFile on every platform: what is refused and why, a replacement that
// nobody sees half-written, and names beyond ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "output/SafeFile.h"
#include "support/TempFolder.h"

namespace {

using Way = CSafeFile::Way;
// The three ways in the order of their values, which the file names in the test of names beyond
// ASCII rely on.
constexpr Way kWays[] = {Way::kInPlace, Way::kReplace, Way::kReplaceOnlyAFile};

// Counts every entry, whatever its name, so a temporary file left behind shows up as one too many.
std::size_t Entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Each way must give the same reason when the path is at fault: its folder is missing, or it ends
// in a slash or in dot-dot and so names no file.
TEST(SafeFile, APathThatNamesNoFileIsRefusedWithItsReason) {
    TempFolder temp;
    std::filesystem::create_directory(temp.Path() / "folder");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"missing/file", "No such file or directory"},
        {"folder/", "Is a directory"},
        {"folder/..", "Is a directory"},
    };
    for (const auto& c : cases) {
        for (const Way way : kWays) {
            CSafeFile file;
            EXPECT_FALSE(file.Open(temp.File(c.path), way)) << c.path;
            EXPECT_EQ(file.Error(), temp.File(c.path) + ": " + c.reason);
            EXPECT_FALSE(file.IsOpen());
        }
    }
    // Without the slash the path does name something, so the replacing ways look at what is there
    // and give a reason of their own.
    for (const Way way : {Way::kReplace, Way::kReplaceOnlyAFile}) {
        CSafeFile file;
        EXPECT_FALSE(file.Open(temp.File("folder"), way));
        EXPECT_EQ(file.Reason(), "is a folder");
    }
    CSafeFile inPlace;
    // In place, only the refusal is checked and not its wording.
    EXPECT_FALSE(inPlace.Open(temp.File("folder"), Way::kInPlace));
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path() / "folder"));
    EXPECT_EQ(Entries(temp.Path()), 1u) << "nothing is left beside";
}

TEST(SafeFile, AReplacementIsSeenWholeOrNotAtAll) {
    TempFolder temp;
    const std::string path = temp.File("report.xml");
    // Binary mode keeps Windows from writing CR LF, which the comparison with the old text would
    // trip over.
    std::ofstream(PathFromUtf8(path), std::ios::binary) << "old\n";
    // More than one write of the system takes.
    std::string content;
    // Whole lines are added until the text reaches 3 MiB, or 3,145,728 bytes. Each line has its
    // own number, so a lost or repeated part would change the content.
    for (int line = 0; content.size() < (std::size_t{3} << 20); ++line) {
        content += "line " + std::to_string(line) + "\n";
    }
    for (const Way way : {Way::kReplace, Way::kReplaceOnlyAFile}) {
        {
            // Ends without Commit: the destructor has to remove the unfinished file, which the
            // count after the block checks.
            CSafeFile unfinished;
            ASSERT_TRUE(unfinished.Open(path, way)) << unfinished.Error();
            ASSERT_TRUE(unfinished.Write(content));
            EXPECT_EQ(ReadFile(path), "old\n") << "a reader meanwhile sees the old file";
        }
        EXPECT_EQ(ReadFile(path), "old\n");
        EXPECT_EQ(Entries(temp.Path()), 1u) << "no unfinished file is left beside";
    }
    CSafeFile file;
    ASSERT_TRUE(file.Open(path, Way::kReplace)) << file.Error();
    ASSERT_TRUE(file.Write(content));
    EXPECT_EQ(file.Size(), content.size());
    ASSERT_TRUE(file.Commit()) << file.Error();
    // Only after Commit does the path show the new content, and the folder again holds a single
    // entry.
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_EQ(Entries(temp.Path()), 1u);
}

TEST(SafeFile, InPlaceMakesTheFileOrEmptiesIt) {
    TempFolder temp;
    const std::string old = temp.File("old");
    std::ofstream(PathFromUtf8(old), std::ios::binary) << "old text\n";
    // The same steps run on a file with old text and on one that does not exist; both must be
    // empty right after Open.
    for (const std::string& path : {old, temp.File("new")}) {
        CSafeFile file;
        ASSERT_TRUE(file.Open(path, Way::kInPlace)) << file.Error();
        EXPECT_EQ(ReadFile(path), "");
        ASSERT_TRUE(file.Write("first\n"));
        ASSERT_TRUE(file.Write("second\n"));
        // Read while the file is still open: each Write must have reached the file by the time it
        // returns, not when it is closed.
        EXPECT_EQ(ReadFile(path), "first\nsecond\n") << "written as it comes";
    }
}

TEST(SafeFile, ANameBeyondAsciiIsTheNameOnDisk) {
    TempFolder temp;
    std::filesystem::create_directory(temp.Path() / PathFromUtf8("检查"));
    for (const Way way : kWays) {
        // The number of the way goes into the name, so each way makes its own file and the folder
        // ends up with 0, 1 and 2.
        const std::string name = "检查/事件-" + std::to_string(static_cast<int>(way)) + ".jsonl";
        CSafeFile file;
        ASSERT_TRUE(file.Open(temp.File(name), way)) << file.Error();
        ASSERT_TRUE(file.Write("{}\n"));
        ASSERT_TRUE(way == Way::kInPlace || file.Commit()) << file.Error();
        EXPECT_EQ(ReadFile(temp.Path() / PathFromUtf8(name)), "{}\n");
    }
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(temp.Path() / PathFromUtf8("检查"))) {
        names.push_back(Utf8OfPath(entry.path().filename()));
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"事件-0.jsonl", "事件-1.jsonl", "事件-2.jsonl"}));
}

TEST(SameFile, OneNameWrittenTwoWaysIsOneFile) {
    TempFolder temp;
    std::ofstream(PathFromUtf8(temp.File("a"))) << "a";
    std::ofstream(PathFromUtf8(temp.File("b"))) << "b";
    EXPECT_TRUE(SameFile(temp.File("a"), temp.File("./a")));
    // Neither the file nor the folder x exists, so the two names can only be matched by working
    // out the path.
    EXPECT_TRUE(SameFile(temp.File("新"), temp.File("./x/../新")));
    EXPECT_FALSE(SameFile(temp.File("a"), temp.File("b")));
    EXPECT_FALSE(SameFile(temp.File("a"), temp.File("新")));
}

}  // namespace
