#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file the program reads whole: opened without waiting (a FIFO with no writer would hold the
// open, deaf to every signal), and taken only when it is a regular file.
class CInputFile {
public:
    explicit CInputFile(const std::string& path);
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    bool Opened() const { return m_fd >= 0; }
    // Empty for a regular file, else what it is: "a folder", "a FIFO", "a device".
    std::string_view Kind() const { return m_kind; }
    // The size it had when it was opened.
    std::uint64_t Size() const { return m_size; }
    // As read(2), also past EINTR: bytes read, 0 at the end, -1 on an error.
    long Read(char* into, std::size_t room) const;

private:
    int m_fd = -1;
    std::string_view m_kind;
    std::uint64_t m_size = 0;
};
