#include "output/SafeFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "output/Utf8Path.h"

namespace {

constexpr int kNameAttempts = 100;
constexpr int kRandomLetters = 6;

std::string RandomLetters() {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 draws{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters;
    for (int i = 0; i < kRandomLetters; ++i) {
        letters += kLetters[pick(draws)];
    }
    return letters;
}

// A link or junction, which a file of ours is never written through.
bool IsReparsePoint(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code unknown;
    const bool firstFound = std::filesystem::exists(PathFromUtf8(a), unknown);
    const bool secondFound = std::filesystem::exists(PathFromUtf8(b), unknown);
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

CSafeFile::~CSafeFile() { Discard(); }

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
    m_name = path;
    std::error_code unknown;
    if (std::filesystem::is_directory(target, unknown)) {
        return Fail("is a folder");
    }
    if (IsReparsePoint(target)) {
        return Fail("is a link: not followed");
    }
    if (way == Way::kInPlace) {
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
        m_temporary = Utf8OfPath(temporary);
    }
    if (m_fd < 0) {
        m_temporary.clear();
        return FailErrno();
    }
    return true;
}

bool CSafeFile::Write(std::string_view bytes) {
    if (m_failed || m_fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk =
            static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        const int n = ::_write(m_fd, bytes.data() + done, chunk);
        if (n <= 0) {
            const int failure = n < 0 ? errno : ENOSPC;
            // Cut back to the last whole line, so that what was written can still be read.
            m_written.Written(bytes.substr(0, done));
            if (::_chsize_s(m_fd, static_cast<long long>(m_written.WholeLines())) == 0) {
                m_written.CutToWholeLines();
            }
            m_failed = true;
            errno = failure;
            return FailErrno();
        }
        done += static_cast<std::size_t>(n);
    }
    m_written.Written(bytes);
    return true;
}

bool CSafeFile::Commit() {
    if (m_failed) {
        return false;
    }
    if (m_fd < 0 || m_temporary.empty()) {
        errno = EBADF;
        return FailErrno();
    }
    if (::_commit(m_fd) != 0) {
        return FailErrno();
    }
    if (::_close(std::exchange(m_fd, -1)) != 0) {
        return FailErrno();
    }
    // Replaces whatever has the name, itself: a link there is replaced, never followed.
    if (!::MoveFileExW(PathFromUtf8(m_temporary).c_str(), PathFromUtf8(m_name).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = EACCES;
        return FailErrno();
    }
    m_temporary.clear();
    return true;
}

bool CSafeFile::Fail(std::string reason) {
    m_reason = std::move(reason);
    if (!m_failed) {
        Discard();
    }
    return false;
}

bool CSafeFile::FailErrno() { return Fail(std::strerror(errno)); }

void CSafeFile::Discard() {
    if (m_fd >= 0) {
        ::_close(std::exchange(m_fd, -1));
    }
    if (!m_temporary.empty()) {
        ::DeleteFileW(PathFromUtf8(m_temporary).c_str());
        m_temporary.clear();
    }
}
