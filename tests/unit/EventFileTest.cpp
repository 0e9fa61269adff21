#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "output/EventFile.h"
#include "support/TempFolder.h"

namespace {

class EventFileTest : public ::testing::Test {
protected:
    static std::string Read(const std::filesystem::path& path) { return ReadFile(path); }

    const TempFolder m_temp;
    const std::filesystem::path& m_folder = m_temp.Path();
};

TEST_F(EventFileTest, EveryLineIsInTheFileOnceItCloses) {
    const auto path = m_folder / "events.jsonl";
    std::ofstream(path) << "left from an earlier run\n";
    std::string expected;
    {
        CEventFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path.string(), error)) << error;
        for (int i = 0; i < 5000; ++i) {
            const std::string line = R"({"n":)" + std::to_string(i) + "}";
            file.Event(line);
            expected += line + "\n";
        }
        EXPECT_EQ(file.Dropped(), 0u);
    }
    EXPECT_EQ(Read(path), expected);
}

// The writer is woken for a batch, not for each line: what is handed on is written while the file
// stays open, also once the writer has gone idle after an earlier batch.
TEST_F(EventFileTest, LinesHandedOnReachTheFileWhileItIsOpen) {
    const auto path = m_folder / "events.jsonl";
    CEventFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path.string(), error)) << error;
    std::string expected;
    for (const int lines : {1, 100}) {
        for (int i = 0; i < lines; ++i) {
            const std::string line = R"({"n":)" + std::to_string(i) + "}";
            file.Event(line);
            expected += line + "\n";
        }
        file.HandOn();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Read(path) != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(Read(path), expected) << "batch of " << lines;
    }
}

// A FIFO whose reader stops reading, or a device, could hold the writer without end: refused,
// and without waiting for a reader to open it.
TEST_F(EventFileTest, RefusesWhatIsNoRegularFileOfItsOwn) {
    const auto target = m_folder / "target";
    std::ofstream(target) << "keep\n";
    std::filesystem::create_symlink(target, m_folder / "link");
    std::filesystem::create_directory(m_folder / "folder");
    ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
    } cases[] = {
        {(m_folder / "link").string()},
        {(m_folder / "folder").string()},
        {(m_folder / "missing" / "events.jsonl").string()},
        {(m_folder / "fifo").string()},
        {"/dev/null"},
    };
    for (const auto& c : cases) {
        CEventFile file;
        std::string error;
        EXPECT_FALSE(file.Open(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(Read(target), "keep\n");
}

// A file that can take no more (here: the size limit, as a full disk would) loses the lines it
// cannot take, and says so with the reason and the count, once they have been tried.
TEST_F(EventFileTest, LinesTheFileCannotTakeAreCountedWithTheReason) {
    const auto path = m_folder / "events.jsonl";
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string loss;
    {
        CEventFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path.string(), error)) << error;
        const std::string line(30, 'x');
        file.Event(line);
        file.Drain();
        EXPECT_EQ(file.LossText(), "");
        for (int i = 1; i < 10; ++i) {
            file.Event(line);
        }
        file.Drain();
        loss = file.LossText();
        file.Event(line);
        file.Drain();
        EXPECT_EQ(file.Dropped(), 8u) << "a line after the failure was not counted";
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldAction);
    // 100 bytes hold three lines of 31 and a part of the fourth.
    EXPECT_EQ(loss, path.string() + ": File too large (7 events lost)");
}

}  // namespace
