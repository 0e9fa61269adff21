/*
 * Opens a file for reading by its UTF-8 path, notes its kind and size, and closes it with the
 * object.
 */
#include "control/qt/InputFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>

CInputFile::CInputFile(const std::string& path) {
    // The wide name: a narrow one would be read in the ANSI code page, not as UTF-8.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    // Binary, so that line ends and a Ctrl-Z reach the caller as they are.
    m_fd = ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    struct _stat64 opened {};
    // A file that cannot be examined counts as one that did not open.
    if (m_fd >= 0 && ::_fstat64(m_fd, &opened) != 0) {
        ::_close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) {
        const bool folder = (opened.st_mode & _S_IFMT) == _S_IFDIR;
        const bool regular = (opened.st_mode & _S_IFMT) == _S_IFREG;
        m_kind = regular ? "" : folder ? "a folder" : "a device";
        m_size = static_cast<std::uint64_t>(opened.st_size);
    }
}

CInputFile::~CInputFile() {
    if (m_fd >= 0) {
        ::_close(m_fd);
    }
}

long CInputFile::Read(char* into, std::size_t room) const {
    // _read returns an int, so a larger request is cut to INT_MAX.
    return ::_read(m_fd, into, static_cast<unsigned>(std::min<std::size_t>(room, INT_MAX)));
}
