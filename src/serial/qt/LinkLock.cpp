/*
 * Guards a symbolic link with a lock file beside it and tells whether the link is one this program
 * recorded. Acquire opens or creates the file, checks and locks it, and reads the record left in
 * it; Record replaces that with the new link's, and Describes compares a record with what a path
 * holds now. The lock lives as long as the open descriptor, so closing m_fd is what lets go.
 * Record writes through m_fd and so needs a successful Acquire first.
 */
#include "serial/qt/LinkLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <array>
#include <cerrno>

#include "serial/qt/Posix.h"

namespace {

// A run that ends removes its lock file, perhaps between our open and our lock: then the lock we
// got is on a file nobody else will look at, and we open again.
constexpr int kOpenAttempts = 5;
// A record is a terminal's path and a number, far shorter than this.
constexpr std::size_t kLongestRecord = 4096;
// O_NOFOLLOW makes a symbolic link fail with ELOOP, O_NONBLOCK keeps the open from waiting on a
// device such as a terminal, and O_CLOEXEC keeps a started program from inheriting the descriptor
// and with it the lock.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

bool IsOurs(const struct stat& file) {
    // A link count of 1 rules out a second name for some other file of this user, which Record
    // would truncate. Mode 0600 passes, 0640 does not.
    return S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && file.st_nlink == 1 &&
           (file.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray ReadRecord(int fd) {
    std::array<char, kLongestRecord> buffer{};
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
    // An empty file and a failed read both give an empty record, which Describes never matches.
    return n > 0 ? QByteArray(buffer.data(), static_cast<qsizetype>(n)) : QByteArray();
}

}  // namespace

QByteArray LinkRecord(const QByteArray& path) {
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        link.st_uid != ::geteuid()) {
        return {};
    }
    std::array<char, kLongestRecord> target{};
    const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is refused.
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) {
        return {};
    }
    // A link to /dev/pts/5 with inode 812 gives "/dev/pts/5\n812\n". The inode tells it from a
    // link made later to the same terminal.
    return QByteArray(target.data(), static_cast<qsizetype>(n)) + '\n' +
           QByteArray::number(static_cast<qulonglong>(link.st_ino)) + '\n';
}

CLinkLock::~CLinkLock() { Release(); }

bool CLinkLock::Acquire(const QByteArray& link, QString& error) {
    m_path = link + ".lock";
    const QString name = QFile::decodeName(m_path);
    const QString notOurs = name + QStringLiteral(" is not a lock file of this program");
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        m_created = false;
        m_fd = ::open(m_path.constData(), kOpenFlags);
        if (m_fd < 0 && errno == ENOENT) {
            // O_EXCL makes m_created true only for a file this run made; if another run was
            // quicker, the next attempt opens that one.
            m_fd = ::open(m_path.constData(), kOpenFlags | O_CREAT | O_EXCL, 0600);
            if (m_fd < 0 && errno == EEXIST) {
                continue;
            }
            m_created = m_fd >= 0;
        }
        if (m_fd < 0) {
            error = errno == ELOOP ? notOurs : ErrnoText(name);
            return false;
        }
        struct stat opened {};
        // Checked through the descriptor, not the path, so the file examined is the file that gets
        // locked.
        if (::fstat(m_fd, &opened) != 0 || !IsOurs(opened)) {
            CloseFd(m_fd);
            error = notOurs;
            return false;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            CloseFd(m_fd);
            error = QFile::decodeName(link) +
                    QStringLiteral(" is the virtual port of another running program");
            return false;
        }
        struct stat present {};
        if (::lstat(m_path.constData(), &present) == 0 && SameFile(present, opened)) {
            m_earlierRecord = m_created ? QByteArray() : ReadRecord(m_fd);
            return true;
        }
        CloseFd(m_fd);
    }
    error = name + QStringLiteral(" keeps being replaced");
    return false;
}

bool CLinkLock::Describes(const QByteArray& record, const QByteArray& path) {
    // LinkRecord is empty for a missing link, so without the first test an empty record would
    // match it.
    return !record.isEmpty() && LinkRecord(path) == record;
}

bool CLinkLock::Record(const QByteArray& path) {
    m_ownRecord = LinkRecord(path);
    // Truncated first, so a shorter record keeps no tail of a longer one.
    return !m_ownRecord.isEmpty() && ::ftruncate(m_fd, 0) == 0 &&
           ::pwrite(m_fd, m_ownRecord.constData(), static_cast<std::size_t>(m_ownRecord.size()),
                    0) == m_ownRecord.size();
}

void CLinkLock::Remove() {
    if (m_fd >= 0) {
        RemoveFile();
    }
    Release();
}

void CLinkLock::Release() {
    // Removed before the descriptor closes, while the lock is still held. After Remove, m_fd is -1
    // and this does nothing.
    if (m_fd >= 0 && m_created) {
        RemoveFile();
    }
    CloseFd(m_fd);
}

// Only the file we hold: whatever has taken its name since stays.
void CLinkLock::RemoveFile() {
    struct stat held {};
    struct stat present {};
    if (::fstat(m_fd, &held) == 0 && ::lstat(m_path.constData(), &present) == 0 &&
        SameFile(held, present)) {
        ::unlink(m_path.constData());
    }
    m_created = false;
}
