/*
 * Fills a temporary file in the target's own folder and renames it over the target, since a rename
 * cannot cross file systems. CreateBeside makes the temporary for both public functions:
 * CheckReplaceable removes it at once and so tests the folder without touching the target, while
 * ReplaceFile fills, syncs and renames it.
 */
#include "output/ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool IsFolder(const std::string& path) {
    // lstat does not follow links, so a link to a folder is not a folder here and is itself
    // replaced.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An empty file beside `path` with a name of its own, to be renamed over `path`; -1 with `error`
// set when `path` is a folder or none can be made.
int CreateBeside(const std::string& path, std::string& temporary, std::string& error) {
    if (IsFolder(path)) {
        error = path + ": is a folder";
        return -1;
    }
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    temporary = name.data();
    return fd;
}

}  // namespace

bool CheckReplaceable(const std::string& path, std::string& error) {
    std::string temporary;
    const int fd = CreateBeside(path, temporary, error);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(temporary.c_str());
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& content, std::string& error) {
    std::string temporary;
    const int fd = CreateBeside(path, temporary, error);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    // mkstemp creates the file for its owner alone; this lets others read it.
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? static_cast<std::size_t>(n) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close is tested first so that the descriptor is released on success and failure alike.
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
