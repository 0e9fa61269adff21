/*
 * Collects written bytes and hands them to the file once 64 KiB have gathered, the rest at commit.
 */
#include "ui/ReplacingFile.h"

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;

}  // namespace

bool CReplacingFile::Open() { return m_file.Open(m_path, CSafeFile::Way::kReplace); }

bool CReplacingFile::Write(std::string_view bytes) {
    m_buffer += bytes;
    return m_buffer.size() < kBufferBytes || Flush();
}

bool CReplacingFile::Flush() {
    const bool written = m_file.Write(m_buffer);
    // Emptied after a failed write too: those bytes are not tried again.
    m_buffer.clear();
    return written;
}

bool CReplacingFile::Commit() { return Flush() && m_file.Commit(); }
