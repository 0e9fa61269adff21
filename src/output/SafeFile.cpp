/*
 * Writes a file through a few platform calls and keeps its state consistent when one fails. Write
 * loops over WriteSome until all bytes are in, Commit hands over to SyncCloseAndRename, and a new
 * failure goes through Fail, which keeps the reason.
 */
#include "output/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

std::string CSafeFile::RandomLetters() {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr int kCount = 6;
    thread_local std::mt19937 draws{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string letters;
    for (int i = 0; i < kCount; ++i) {
        letters += kLetters[pick(draws)];
    }
    return letters;
}

CSafeFile::~CSafeFile() { Discard(); }

bool CSafeFile::Write(std::string_view bytes) {
    if (m_failed || m_fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = WriteSome(bytes.substr(done));
        if (n <= 0) {
            // A write that takes no bytes sets no errno, so it is reported as a full disk. The
            // code is kept aside because CutTo may change errno.
            const int failure = n < 0 ? errno : ENOSPC;
            // Cut back to the last whole line, so that what was written can still be read.
            m_written.Written(bytes.substr(0, done));
            if (CutTo(m_written.WholeLines())) {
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
    if (!SyncCloseAndRename()) {
        return FailErrno();
    }
    m_temporary.clear();
    return true;
}

bool CSafeFile::Fail(std::string reason) {
    m_reason = std::move(reason);
    // After a failed write the file stays open, cut to whole lines; any other failure closes it
    // and removes the temporary.
    if (!m_failed) {
        Discard();
    }
    return false;
}

bool CSafeFile::FailErrno() { return Fail(std::strerror(errno)); }
