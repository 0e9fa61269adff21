/*
 * Opens a path without waiting and learns the file's kind and size from that same descriptor, so
 * that a caller can refuse it before reading a byte.
 */
#include "control/qt/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What else open() lets through: sockets and dangling links fail to open.
std::string_view KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return S_ISFIFO(mode) ? "a FIFO" : "a device";
}

}  // namespace

CInputFile::CInputFile(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    struct stat opened {};
    // A descriptor that fstat cannot describe is given up, so Opened() being true means that kind
    // and size are known.
    if (m_fd >= 0 && ::fstat(m_fd, &opened) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) {
        m_kind = KindOf(opened.st_mode);
        m_size = static_cast<std::uint64_t>(opened.st_size);
    }
}

CInputFile::~CInputFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

long CInputFile::Read(char* into, std::size_t room) const {
    for (;;) {
        const ssize_t n = ::read(m_fd, into, room);
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}
