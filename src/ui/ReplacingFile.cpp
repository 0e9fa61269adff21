/*
 * Builds new contents under a random name beside the target and then renames that file over it, so
 * the target name holds either the old contents or the complete new ones. Open comes first, then
 * Write as often as needed, then Commit; bytes gather in a memory buffer before they reach the
 * descriptor. A failing step ends in Fail, which keeps the reason and drops the temporary file, so
 * a Commit after it fails too.
 */
#include "ui/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;
constexpr int kNameAttempts = 100;
constexpr int kRandomLetters = 6;
// Leaves room within the 255 bytes of a file name for the dot and the random part.
constexpr qsizetype kNameBytesKept = 200;

QByteArray RandomLetters() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray letters;
    for (int i = 0; i < kRandomLetters; ++i) {
        // The array's size counts the terminating zero; less one, the index runs from 0 to 61.
        letters +=
            kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
    }
    return letters;
}

}  // namespace

NameEntry EntryAt(const QString& path) {
    struct stat info {};
    NameEntry entry;
    // Any failure of lstat ends as Kind::None, not just a missing name.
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

CReplacingFile::CReplacingFile(const QString& path) : m_path(QFile::encodeName(path)) {}

CReplacingFile::~CReplacingFile() { Discard(); }

bool CReplacingFile::Open() {
    const qsizetype slash = m_path.lastIndexOf('/');
    // The slash stays with the folder: "out/a.csv" gives "out/" and "a.csv". Sharing the target's
    // folder lets the later rename replace the name in one step.
    const QByteArray folder = slash < 0 ? QByteArray("./") : m_path.left(slash + 1);
    const QByteArray name = m_path.mid(slash + 1);
    struct stat existing {};
    const bool found = ::lstat(m_path.constData(), &existing) == 0;
    if (name.isEmpty() || (found && S_ISDIR(existing.st_mode))) {
        // Set by hand, because Fail takes its text from errno.
        errno = EISDIR;
        return Fail();
    }
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        m_temporary = folder + '.' + name.left(kNameBytesKept) + '.' + RandomLetters();
        // O_EXCL: never a file or link that is there already, whoever put it there.
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644);
        // Only a name already taken is worth another try with new letters.
        if (m_fd < 0 && errno != EEXIST) {
            m_temporary.clear();
            return Fail();
        }
    }
    if (m_fd < 0) {
        m_temporary.clear();
        return Fail();
    }
    // Unlike the mode given to open, this one is not cut by the umask.
    if (found && S_ISREG(existing.st_mode) && ::fchmod(m_fd, existing.st_mode & 0777) != 0) {
        return Fail();
    }
    return true;
}

bool CReplacingFile::Write(std::string_view bytes) {
    m_buffer += bytes;
    return m_buffer.size() < kBufferBytes || Flush();
}

bool CReplacingFile::Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail();
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool CReplacingFile::Commit() {
    if (m_fd < 0) {
        errno = EBADF;
        return Fail();
    }
    if (!Flush()) {
        return false;
    }
    // The data must reach the disk before the rename makes it the target's contents.
    if (::fsync(m_fd) != 0) {
        return Fail();
    }
    // The member lets go of the descriptor first, so Fail cannot close it a second time.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 || ::rename(m_temporary.constData(), m_path.constData()) != 0) {
        return Fail();
    }
    m_temporary.clear();
    return true;
}

bool CReplacingFile::Fail() {
    m_error = QFile::decodeName(m_path) + QStringLiteral(": ") +
              QString::fromLocal8Bit(std::strerror(errno));
    Discard();
    return false;
}

void CReplacingFile::Discard() {
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}
