#include "ui/ReplacingFile.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;

}  // namespace

NameEntry EntryAt(const QString& path) {
    struct stat info {};
    NameEntry entry;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return entry;
    }
    if (S_ISLNK(info.st_mode)) {
        entry.kind = NameEntry::Kind::Link;
        entry.linkTarget = QFileInfo(path).symLinkTarget();
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = NameEntry::Kind::File;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = NameEntry::Kind::Folder;
    } else {
        entry.kind = NameEntry::Kind::Other;
    }
    return entry;
}

bool CReplacingFile::Open() { return m_file.Open(m_path, CSafeFile::Way::kReplace); }

bool CReplacingFile::Write(std::string_view bytes) {
    m_buffer += bytes;
    return m_buffer.size() < kBufferBytes || Flush();
}

bool CReplacingFile::Flush() {
    const bool written = m_file.Write(m_buffer);
    m_buffer.clear();
    return written;
}

bool CReplacingFile::Commit() { return Flush() && m_file.Commit(); }
