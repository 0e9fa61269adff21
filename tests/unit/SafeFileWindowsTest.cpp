// Files written through CSafeFile where Windows differs: names the same whatever their case, and a
// file that another program holds open.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "output/SafeFile.h"
#include "support/TempFolder.h"

namespace {

// Open as an editor or a viewer holds a file: read and written by others, never removed.
class CHeldFile {
public:
    explicit CHeldFile(const std::string& path)
        : m_handle(::CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~CHeldFile() { ::CloseHandle(m_handle); }
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;
    bool Held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

TEST(SafeFileWindows, AReplacementOfAFileHeldOpenFailsAndLeavesItAsItWas) {
    TempFolder temp;
    const std::string path = temp.File("报告.xml");
    std::ofstream(PathFromUtf8(path), std::ios::binary) << "old\n";
    const CHeldFile held(path);
    ASSERT_TRUE(held.Held());
    CSafeFile file;
    ASSERT_TRUE(file.Open(path, CSafeFile::Way::kReplace)) << file.Error();
    ASSERT_TRUE(file.Write("new\n"));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(), path + ": Permission denied");
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1)
        << "the replacement is not left beside";
}

TEST(SameFileWindows, NamesAreTheSameWhateverTheirCase) {
    TempFolder temp;
    std::ofstream(PathFromUtf8(temp.File("file"))) << "a";
    EXPECT_TRUE(SameFile(temp.File("file"), temp.File("FILE")));
    EXPECT_TRUE(SameFile(temp.File("new"), temp.File("NEW")));
    EXPECT_TRUE(SameFile(temp.File("sub/new"), temp.File("sub\\new")));
    EXPECT_FALSE(SameFile(temp.File("file"), temp.File("new")));
}

}  // namespace
