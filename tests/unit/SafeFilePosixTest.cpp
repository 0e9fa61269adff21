// Files written through CSafeFile on POSIX: the walk over links of our own, modes, FIFOs, other
// users' files, and whole lines after a write that fails part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>

#include "output/SafeFile.h"
#include "support/TempFolder.h"

namespace {

using Way = CSafeFile::Way;

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder.
// An ASSERT inside a helper leaves only that helper, not the test that called it.
class SafeFileTest : public ::testing::Test {
protected:
    // The target is stored as given: a relative one is resolved from the folder that holds the
    // link, not from the working directory.
    void Link(const std::string& target, const std::string& name) const {
        ASSERT_EQ(::symlink(target.c_str(), temp.File(name).c_str()), 0) << name;
    }
    void Folder(const std::string& name) const {
        ASSERT_EQ(::mkdir(temp.File(name).c_str(), 0700), 0) << name;
    }
    // lstat looks at the link itself where stat would follow it, which lets a test tell a link
    // from the file that replaced it. The mask drops the file type and keeps the permission bits.
    unsigned Mode(const std::string& name) const {
        struct stat info {};
        EXPECT_EQ(::lstat(temp.File(name).c_str(), &info), 0) << name;
        return info.st_mode & 07777;
    }

    TempFolder temp;
};

// Links are resolved before a following dot-dot: chained leads to real/inner, so chained/../d
// lands in real/d, while shortening the text first would put d in the top folder. The last case
// needs real/a, which the first case makes, so the order of the cases matters.
TEST_F(SafeFileTest, OurOwnLinksAreFollowedInEveryPartOfThePath) {
    Folder("real");
    Folder("real/inner");
    Link(temp.File("real"), "absolute");
    Link("real/inner/..", "relative");
    Link("absolute/inner", "chained");
    Link("loop", "loop");
    const struct {
        std::string path;
        std::string file;  // where it lands; empty: refused
        std::string reason;
    } cases[] = {
        {"absolute/a", "real/a", ""},
        {"relative/b", "real/b", ""},
        {"chained/c", "real/inner/c", ""},
        {"chained/../d", "real/d", ""},
        {"loop/e", "", "Too many levels of symbolic links"},
        {"real/a/f", "", "Not a directory"},
    };
    for (const auto& c : cases) {
        for (const Way way : {Way::kInPlace, Way::kReplace}) {
            CSafeFile file;
            const bool opened = file.Open(temp.File(c.path), way);
            ASSERT_EQ(opened, !c.file.empty()) << c.path << ": " << file.Error();
            if (!opened) {
                EXPECT_EQ(file.Error(), temp.File(c.path) + ": " + c.reason);
                continue;
            }
            ASSERT_TRUE(file.Write(c.path));
            // Only a replacement needs Commit to appear under its name; an in-place file already
            // has its bytes there.
            ASSERT_TRUE(way == Way::kInPlace || file.Commit()) << file.Error();
            EXPECT_EQ(ReadFile(temp.File(c.file)), c.path);
        }
    }
}

TEST_F(SafeFileTest, InPlaceTakesOnlyARegularFileAndEmptiesIt) {
    Folder("folder");
    std::ofstream(temp.File("old")) << "old text";
    Link(temp.File("old"), "link");
    CSafeFile file;
    // Links are followed in the folders of a path, but in place the last part must not be one.
    EXPECT_FALSE(file.Open(temp.File("link"), Way::kInPlace));
    EXPECT_EQ(file.Reason(), "Too many levels of symbolic links") << "the last part is no link";
    EXPECT_FALSE(file.Open(temp.File("folder"), Way::kInPlace));
    // A refused Open must not have emptied the file behind the link.
    EXPECT_EQ(ReadFile(temp.File("old")), "old text");
    // The same object is opened again after two refusals, so a failed Open must leave it usable.
    ASSERT_TRUE(file.Open(temp.File("old"), Way::kInPlace)) << file.Error();
    EXPECT_EQ(ReadFile(temp.File("old")), "");
}

TEST_F(SafeFileTest, AReplacementKeepsTheModeItReplacesAndANewFileHonoursTheUmask) {
    // The umask belongs to the whole process, so the old one is kept and put back before the
    // results are checked.
    const mode_t umask = ::umask(027);
    std::ofstream(temp.File("kept")) << "old";
    // 0604 has a read bit for others that the umask 027 would clear, so finding it again proves
    // that the mode was copied. A new file gets 0666 without 027, which is 0640.
    ASSERT_EQ(::chmod(temp.File("kept").c_str(), 0604), 0);
    Link(temp.File("kept"), "link");
    for (const std::string name : {"kept", "new", "link"}) {
        CSafeFile file;
        ASSERT_TRUE(file.Open(temp.File(name), Way::kReplace)) << file.Error();
        ASSERT_TRUE(file.Write("new\n"));
        ASSERT_TRUE(file.Commit()) << file.Error();
    }
    ::umask(umask);
    EXPECT_EQ(Mode("kept"), 0604u);
    EXPECT_EQ(Mode("new"), 0640u);
    EXPECT_EQ(Mode("link"), 0640u) << "the link itself is replaced by a new file";
    EXPECT_EQ(ReadFile(temp.File("kept")), "new\n");
    {
        // Leaving the block without Commit drops the replacement, and the old content stays.
        CSafeFile unfinished;
        ASSERT_TRUE(unfinished.Open(temp.File("new"), Way::kReplace));
        ASSERT_TRUE(unfinished.Write("never seen"));
    }
    EXPECT_EQ(ReadFile(temp.File("new")), "new\n");
    // The three entries are kept, new and link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 3)
        << "no unfinished file is left beside";
}

// This way of opening looks through a link at what it leads to: a link to a FIFO or a folder is
// refused, while a link to a file or to nothing is accepted.
TEST_F(SafeFileTest, AReplacementNobodyWasAskedForTakesOnlyAFile) {
    ASSERT_EQ(::mkfifo(temp.File("fifo").c_str(), 0600), 0);
    Folder("folder");
    Link(temp.File("fifo"), "to-fifo");
    Link(temp.File("folder"), "to-folder");
    Link(temp.File("nothing"), "dangling");
    std::ofstream(temp.File("file")) << "old";
    Link(temp.File("file"), "to-file");
    const struct {
        std::string name;
        std::string reason;  // empty: replaced
    } cases[] = {
        {"fifo", "not a regular file"}, {"to-fifo", "not a regular file"},
        {"to-folder", "is a folder"},   {"dangling", ""},
        {"file", ""},                   {"to-file", ""},
    };
    for (const auto& c : cases) {
        CSafeFile file;
        ASSERT_EQ(file.Open(temp.File(c.name), Way::kReplaceOnlyAFile), c.reason.empty())
            << c.name;
        if (!c.reason.empty()) {
            EXPECT_EQ(file.Reason(), c.reason) << c.name;
            continue;
        }
        ASSERT_TRUE(file.Write("new\n"));
        ASSERT_TRUE(file.Commit()) << file.Error();
        EXPECT_EQ(ReadFile(temp.File(c.name)), "new\n");
    }
    EXPECT_EQ(ReadFile(temp.File("file")), "new\n");
    // What was refused must still be there unchanged, the links included.
    EXPECT_TRUE(std::filesystem::is_fifo(temp.File("fifo")));
    EXPECT_TRUE(std::filesystem::is_symlink(temp.File("to-fifo")));
    EXPECT_TRUE(std::filesystem::is_symlink(temp.File("to-folder")));
    CSafeFile asked;
    // A blocking open of a FIFO for writing waits for a reader, and there is none here. Nothing is
    // written before Commit, so an empty regular file takes the place of the FIFO.
    ASSERT_TRUE(asked.Open(temp.File("fifo"), Way::kReplace)) << "a replacement asked for";
    ASSERT_TRUE(asked.Commit());
    EXPECT_TRUE(std::filesystem::is_regular_file(temp.File("fifo")));
}

TEST_F(SafeFileTest, AFileOfAnotherUserIsNeitherWrittenIntoNorReplaced) {
    // Only root may give a file to another user, so the test is skipped for anyone else.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user needs root";
    }
    std::ofstream(temp.File("theirs")) << "theirs\n";
    // The mode lets everybody write, so a refusal can only come from the owner of the file.
    ASSERT_EQ(::chmod(temp.File("theirs").c_str(), 0666), 0);
    ASSERT_EQ(::chown(temp.File("theirs").c_str(), 65534, 65534), 0);
    for (const Way way : {Way::kInPlace, Way::kReplace, Way::kReplaceOnlyAFile}) {
        CSafeFile file;
        EXPECT_FALSE(file.Open(temp.File("theirs"), way));
        EXPECT_EQ(file.Reason(), "the file belongs to another user");
    }
    EXPECT_EQ(ReadFile(temp.File("theirs")), "theirs\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1);
}

TEST_F(SafeFileTest, AShortWriteLeavesTheFileCutBackToItsLastWholeLine) {
    constexpr rlim_t kLimit = 100;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ ends the process by default; when it is ignored, the write past the limit fails with
    // an error instead.
    const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
    CSafeFile file;
    ASSERT_TRUE(file.Open(temp.File("lines"), Way::kInPlace));
    ASSERT_TRUE(file.Write("first line\nsecond "));
    rlimit small = before;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    small.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string line(40, 'x');
    // The file holds 18 bytes; half and its line end make 23, and each long line adds 41, giving
    // 64, 105 and 146. The limit of 100 falls inside the second long line, so the file is cut back
    // to 64.
    const bool written = file.Write("half\n" + line + "\n" + line + "\n" + line + "\n");
    // The limit holds for every file the process writes, so it is lifted before anything is
    // checked or reported.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, disposition);
    EXPECT_FALSE(written);
    EXPECT_EQ(file.Reason(), "File too large");
    // The line second half came in two writes, so whole lines are counted over the file and not
    // within one write.
    const std::string kept = "first line\nsecond half\n" + line + "\n";
    EXPECT_EQ(ReadFile(temp.File("lines")), kept);
    EXPECT_EQ(file.Size(), kept.size());
    // A failure lasts: even a short line that would now fit is refused, so the file never goes on
    // after a gap.
    EXPECT_FALSE(file.Write("later\n")) << "nothing after a failure";
    EXPECT_EQ(ReadFile(temp.File("lines")), kept);
}

// An existing file is recognised through a symbolic or a hard link. A file not yet made can only
// be matched by its path, and that works even though the folder x does not exist.
TEST(SameFile, OneFileByAnyNameOrOneNameNotYetMade) {
    TempFolder temp;
    std::ofstream(temp.File("a")) << "a";
    std::ofstream(temp.File("b")) << "b";
    ASSERT_EQ(::symlink("a", temp.File("to-a").c_str()), 0);
    ASSERT_EQ(::link(temp.File("a").c_str(), temp.File("hard-a").c_str()), 0);
    EXPECT_TRUE(SameFile(temp.File("a"), temp.File("to-a")));
    EXPECT_TRUE(SameFile(temp.File("a"), temp.File("hard-a")));
    EXPECT_TRUE(SameFile(temp.File("new"), temp.File("./x/../new")));
    EXPECT_FALSE(SameFile(temp.File("a"), temp.File("b")));
    EXPECT_FALSE(SameFile(temp.File("a"), temp.File("new")));
    EXPECT_FALSE(SameFile(temp.File("new"), temp.File("other")));
}

}  // namespace
