#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/WrittenLines.h"

// Whether `a` and `b` name one file: the same file where it exists, else the same name in the
// same folder.
bool SameFile(const std::string& a, const std::string& b);

// A file the program writes, reached by a path walked with care in shared folders. A link in a
// sticky folder that everyone can write is followed only when it is ours or the folder owner's
// (the kernel's rule for such links, applied to every part of the path, not only the last), and
// an existing file of another user is never written into nor replaced. A write that fails part-way
// leaves the file cut back to its last whole line.
class CSafeFile {
public:
    enum class Way {
        // Created or emptied where it is; the last part of the path is never a link.
        kInPlace,
        // Written under a fresh name beside the path and renamed over it by Commit: a reader
        // never sees half of it, and whatever has the name is replaced itself, never followed.
        // A file it replaces keeps its mode; a new one gets 0644 less the umask.
        kReplace,
        // As kReplace, for a file written with nobody asked first: what has the name must be a
        // regular file, a link to one, a dangling link or nothing, never a device or a FIFO.
        kReplaceOnlyAFile,
    };

    CSafeFile() = default;
    // Closes the file; a replacement not committed is removed.
    ~CSafeFile();
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    bool Open(const std::string& path, Way way);
    bool IsOpen() const { return m_fd >= 0; }
    // All of `bytes`, or false; once a write has failed, every later one fails too.
    bool Write(std::string_view bytes);
    // Of a kReplace file: syncs it and renames it over the path.
    bool Commit();
    // What the file holds.
    std::uint64_t Size() const { return m_written.Size(); }

    // Why the last call failed, with and without the path.
    std::string Error() const { return m_path + ": " + m_reason; }
    const std::string& Reason() const { return m_reason; }

private:
    // Tries for a fresh name beside the file before giving up.
    static constexpr int kNameAttempts = 100;
    // The random part of a fresh name.
    static std::string RandomLetters();

    // The platform's part: a write of some of `bytes` (how many it took, or -1 with errno set),
    // the file cut to `size`, and the file synced, closed and renamed over the path (false with
    // errno set).
    long WriteSome(std::string_view bytes);
    bool CutTo(std::uint64_t size);
    bool SyncCloseAndRename();
    bool Fail(std::string reason);
    bool FailErrno();
    void Discard();

    std::string m_path;
    std::string m_name;       // the last part of the path
    std::string m_temporary;  // the name being written, beside m_name, until committed
    int m_folder = -1;        // the folder of m_name, reached as the path was walked
    int m_fd = -1;
    CWrittenLines m_written;
    bool m_failed = false;
    std::string m_reason;
};
