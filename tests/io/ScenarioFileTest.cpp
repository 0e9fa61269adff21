// What the scenario loader reads: regular files up to its limit, and nothing that could keep it
// waiting or fill the memory, each refusal naming the file and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "control/qt/ScenarioFile.h"

namespace {

class ScenarioFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }

    std::string Write(const char* name, const std::string& content) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A file of `size` bytes that takes no room on the disk.
    std::string Sparse(const char* name, std::size_t size) const {
        const std::string path = Write(name, {});
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(ScenarioFileTest, ReadsWholeRegularFilesUpToTheLimit) {
    const std::string small = "mount\nat 5 hr 120\n";
    EXPECT_EQ(ReadScenarioFile(Write("small.scn", small)).content, small);
    EXPECT_EQ(ReadScenarioFile(Write("empty.scn", {})).content, "");

    const ScenarioFileText largest = ReadScenarioFile(Sparse("largest.scn", kMaxScenarioBytes));
    EXPECT_EQ(largest.error, "");
    EXPECT_EQ(largest.content.size(), kMaxScenarioBytes);

    // A file that gives no size (as those of /proc do) is read to its end.
    const ScenarioFileText sizeless = ReadScenarioFile("/proc/self/status");
    EXPECT_EQ(sizeless.error, "");
    EXPECT_NE(sizeless.content.find("Name:"), std::string::npos);
}

TEST_F(ScenarioFileTest, RefusesWhatIsNotARegularFileOfAllowedSizeAtOnce) {
    const std::string fifo = PathOf("fifo.scn");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path().toStdString();
    const std::string larger = Sparse("larger.scn", kMaxScenarioBytes + 1);
    const std::string missing = PathOf("missing.scn");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {folder, folder + ": a folder, not a scenario file"},
        // No writer: opening or reading it would wait forever.
        {fifo, fifo + ": a FIFO, not a scenario file"},
        {"/dev/zero", "/dev/zero: a device, not a scenario file"},
        {"/dev/null", "/dev/null: a device, not a scenario file"},
        {larger, larger + ": larger than 16 MiB, too large for a scenario file"},
        {missing, missing + ": cannot read the scenario file"},
    };
    for (const auto& c : cases) {
        const ScenarioFileText read = ReadScenarioFile(c.path);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.content, "") << c.path;
    }
}

}  // namespace
