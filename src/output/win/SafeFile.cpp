/*
 * Does the Windows part of CSafeFile with the C runtime's descriptors and wide-character paths.
 * Open checks the target, then opens it in place or creates a temporary beside it;
 * SyncCloseAndRename moves that over the target, and Discard closes and deletes what is left. No
 * folder handle is kept: m_name and m_temporary hold paths, so a relative one depends on the
 * current directory staying the same until Commit.
 */
#include "output/SafeFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "output/Utf8Path.h"

namespace {

// A link or junction, which a file of ours is never written through.
bool IsReparsePoint(const std::filesystem::path& path) {
    // A path that does not exist has no attributes and counts as no link.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code unknown;
    const bool firstFound = std::filesystem::exists(PathFromUtf8(a), unknown);
    const bool secondFound = std::filesystem::exists(PathFromUtf8(b), unknown);
    // equivalent needs both files to exist; with only one found the answer is already no.
    if (firstFound || secondFound) {
        return firstFound && secondFound &&
               std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), unknown);
    }
    // Windows' names are the same whatever their case.
    const std::wstring first =
        std::filesystem::weakly_canonical(PathFromUtf8(a), unknown).wstring();
    const std::wstring second =
        std::filesystem::weakly_canonical(PathFromUtf8(b), unknown).wstring();
    return ::CompareStringOrdinal(first.data(), static_cast<int>(first.size()), second.data(),
                                  static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

bool CSafeFile::Open(const std::string& path, Way way) {
    Discard();
    m_path = path;
    m_failed = false;
    m_written = {};
    const std::filesystem::path target = PathFromUtf8(path);
    if (path.empty() || !target.has_filename() || target.filename() == "..") {
        errno = EISDIR;
        return FailErrno();
    }
    // The whole path here, not just its last part, since the rename uses it as it stands.
    m_name = path;
    std::error_code unknown;
    if (std::filesystem::is_directory(target, unknown)) {
        return Fail("is a folder");
    }
    // Checked before the ways part, so a link found now is refused for a replacement too.
    if (IsReparsePoint(target)) {
        return Fail("is a link: not followed");
    }
    if (way == Way::kInPlace) {
        // _O_BINARY keeps each line end a single byte, so the sizes counted by CWrittenLines match
        // the file when it is cut.
        m_fd = ::_wopen(target.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
        return m_fd >= 0 || FailErrno();
    }
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        m_temporary = "." + Utf8OfPath(target.filename()) + "." + RandomLetters();
        const std::filesystem::path temporary = target.parent_path() / PathFromUtf8(m_temporary);
        m_fd =
            ::_wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
        if (m_fd < 0 && errno != EEXIST) {
            break;
        }
        // From here on the full path, which the rename and Discard need.
        m_temporary = Utf8OfPath(temporary);
    }
    if (m_fd < 0) {
        // After a failed attempt the name may belong to a file that is not ours, which Discard
        // would delete.
        m_temporary.clear();
        return FailErrno();
    }
    return true;
}

long CSafeFile::WriteSome(std::string_view bytes) {
    // _write takes an unsigned count and returns an int, so one call gets at most 1 MiB; Write
    // loops for the rest, and 2.5 MiB take at least three calls.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 20));
    return ::_write(m_fd, bytes.data(), chunk);
}

bool CSafeFile::CutTo(std::uint64_t size) {
    return ::_chsize_s(m_fd, static_cast<long long>(size)) == 0;
}

bool CSafeFile::SyncCloseAndRename() {
    // The file is closed before the move, as Windows would refuse to rename it while this
    // descriptor is open.
    if (::_commit(m_fd) != 0 || ::_close(std::exchange(m_fd, -1)) != 0) {
        return false;
    }
    // Replaces whatever has the name, itself: a link there is replaced, never followed.
    if (!::MoveFileExW(PathFromUtf8(m_temporary).c_str(), PathFromUtf8(m_name).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // MoveFileExW does not set errno, which Commit reads for the reason, so every failed move
        // is reported as EACCES.
        errno = EACCES;
        return false;
    }
    return true;
}

void CSafeFile::Discard() {
    // Closed first, since an open file could not be deleted.
    if (m_fd >= 0) {
        ::_close(std::exchange(m_fd, -1));
    }
    if (!m_temporary.empty()) {
        ::DeleteFileW(PathFromUtf8(m_temporary).c_str());
        m_temporary.clear();
    }
}
