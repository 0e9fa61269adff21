/*
 * Reaches a file by walking its path one folder at a time, and does the POSIX writing, cutting,
 * syncing and renaming behind CSafeFile. Open keeps a descriptor of the folder reached so far in
 * m_folder and looks up each next part relative to it, so a folder renamed or swapped meanwhile
 * cannot redirect the walk. The temporary file, the rename and the clean-up use the same
 * descriptor, which therefore stays open until Discard.
 */
#include "output/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <filesystem>
#include <utility>

namespace {

// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;
// Leaves room within the 255 bytes of a file name for the dots and the random part.
constexpr std::size_t kNameBytesKept = 200;

// The parts of `path` between slashes, without empty ones and ".".
void PushParts(std::string_view path, std::deque<std::string>& parts) {
    // Collected apart and then put in front as a block, which keeps their order: with "c" still to
    // walk, a link to "x//./y" gives x, y, c. A ".." is kept and resolved by the kernel from the
    // folder reached.
    std::deque<std::string> found;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") {
            found.emplace_back(part);
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

// The kernel's rule for links in shared folders, fs.protected_symlinks, which may be off.
bool MayFollow(int folder, const struct stat& link) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        return false;
    }
    // Shared means both sticky and writable by everyone, as /tmp usually is; in other folders
    // links of any owner are followed.
    const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

// O_PATH gives a handle for the *at calls without needing read permission on the folder.
int OpenFolder(const char* path) { return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    const bool firstFound = ::stat(a.c_str(), &first) == 0;
    const bool secondFound = ::stat(b.c_str(), &second) == 0;
    // If just one of them exists they are different files. stat follows links, so a link and its
    // target count as the same.
    if (firstFound || secondFound) {
        return firstFound && secondFound && first.st_dev == second.st_dev &&
               first.st_ino == second.st_ino;
    }
    std::error_code unknown;
    return std::filesystem::weakly_canonical(a, unknown) ==
           std::filesystem::weakly_canonical(b, unknown);
}

bool CSafeFile::Open(const std::string& path, Way way) {
    Discard();
    m_path = path;
    m_failed = false;
    m_written = {};
    std::deque<std::string> parts;
    PushParts(path, parts);
    // A view into `parts`, valid only until the walk below changes it.
    const std::string_view last = parts.empty() ? std::string_view() : parts.back();
    if (path.empty() || path.back() == '/' || last.empty() || last == "..") {
        errno = EISDIR;
        return FailErrno();
    }
    m_folder = OpenFolder(path.front() == '/' ? "/" : ".");
    std::string reached = path.front() == '/' ? "" : ".";
    int links = 0;
    if (m_folder < 0) {
        return FailErrno();
    }
    // The last part stays in the queue. Link targets go in at the front, so what is left at the
    // end is the last part of the path as given.
    while (parts.size() > 1) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        struct stat info {};
        if (::fstatat(m_folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return FailErrno();
        }
        if (!S_ISLNK(info.st_mode)) {
            // O_NOFOLLOW makes this fail if the part became a link after the check above, and
            // O_DIRECTORY if it is no folder.
            const int next =
                ::openat(m_folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                return FailErrno();
            }
            ::close(std::exchange(m_folder, next));
            reached += "/" + part;
            continue;
        }
        if (!MayFollow(m_folder, info)) {
            reached += '/';
            reached += part;
            return Fail(reached + " is a link of another user in a shared folder: not followed");
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlinkat(m_folder, part.c_str(), target.data(), target.size());
        if (length < 0) {
            return FailErrno();
        }
        // readlinkat adds no terminating zero and cuts silently, so a target that fills the buffer
        // is refused as possibly incomplete. Links are counted over the whole walk: the 40th is
        // followed, the 41st fails with ELOOP.
        if (length == 0 || static_cast<std::size_t>(length) >= target.size() ||
            ++links > kMaxLinks) {
            errno = length == 0 ? ENOENT : ELOOP;
            return FailErrno();
        }
        const std::string_view to(target.data(), static_cast<std::size_t>(length));
        // An absolute target starts again at the root; a relative one goes on from the folder that
        // holds the link, which m_folder still is.
        if (to.front() == '/') {
            const int root = OpenFolder("/");
            if (root < 0) {
                return FailErrno();
            }
            ::close(std::exchange(m_folder, root));
            reached.clear();
        }
        PushParts(to, parts);
    }
    m_name = parts.back();
    if (way == Way::kInPlace) {
        // Opened without O_TRUNC, so that a file refused by the checks below keeps its content;
        // ftruncate empties it after them. With O_NONBLOCK, a FIFO without a reader fails at once
        // instead of blocking.
        m_fd = ::openat(m_folder, m_name.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (m_fd < 0) {
            return FailErrno();
        }
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return Fail("not a regular file");
        }
        if (info.st_uid != ::geteuid()) {
            return Fail("the file belongs to another user");
        }
        if (::ftruncate(m_fd, 0) != 0) {
            return FailErrno();
        }
        return true;
    }
    struct stat existing {};
    const bool found = ::fstatat(m_folder, m_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && S_ISDIR(existing.st_mode)) {
        return Fail("is a folder");
    }
    // Its mode would be copied to ours: a file another user left open to all would leave ours so.
    if (found && S_ISREG(existing.st_mode) && existing.st_uid != ::geteuid()) {
        return Fail("the file belongs to another user");
    }
    // This lookup follows a link, unlike the one above. A dangling link makes it fail and so
    // passes, to be replaced itself.
    struct stat held {};
    if (way == Way::kReplaceOnlyAFile && found &&
        ::fstatat(m_folder, m_name.c_str(), &held, 0) == 0 && !S_ISREG(held.st_mode)) {
        return Fail(S_ISDIR(held.st_mode) ? "is a folder" : "not a regular file");
    }
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        // At most 1 + 200 + 1 + 6 = 208 bytes. Only a name already taken leads to another try.
        m_temporary = "." + m_name.substr(0, kNameBytesKept) + "." + RandomLetters();
        // O_EXCL: never a file or link that is there already, whoever put it there.
        m_fd = ::openat(m_folder, m_temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_fd < 0) {
        // The name was not created by us, so Discard must not unlink it.
        m_temporary.clear();
        return FailErrno();
    }
    // fchmod is not subject to the umask, so the old permissions carry over exactly; the mask 0777
    // drops set-user-ID, set-group-ID and sticky bits.
    if (found && S_ISREG(existing.st_mode) && ::fchmod(m_fd, existing.st_mode & 0777) != 0) {
        return FailErrno();
    }
    return true;
}

long CSafeFile::WriteSome(std::string_view bytes) {
    ssize_t n = 0;
    do {
        n = ::write(m_fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool CSafeFile::CutTo(std::uint64_t size) {
    return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool CSafeFile::SyncCloseAndRename() {
    // Synced before the rename, so that the path does not come to name content that has not
    // reached the disk.
    if (::fsync(m_fd) != 0) {
        return false;
    }
    // m_fd is cleared whatever close returns, so Discard cannot close the same number twice.
    return ::close(std::exchange(m_fd, -1)) == 0 &&
           ::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) == 0;
}

void CSafeFile::Discard() {
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
    }
    if (!m_temporary.empty()) {
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
        m_temporary.clear();
    }
    // Closed last, because unlinkat above needs it.
    if (m_folder >= 0) {
        ::close(std::exchange(m_folder, -1));
    }
}
