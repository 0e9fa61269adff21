#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// A JSON Lines file that events are appended to. Lines are queued and written by a thread of its
// own, so a slow disk never holds up the station's replies; past `kQueueBound` queued bytes new
// lines are dropped and counted rather than waited for. Lines gather in a batch of the calling
// thread, without a lock, and the writer is woken once per batch (`HandOn`), not once per line.
// One thread appends, hands on and drains.
class CEventFile {
public:
    static constexpr std::size_t kQueueBound = std::size_t{16} << 20;
    // Handed on at the latest when this much waits, also while the program is busy.
    static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

    CEventFile() = default;
    // Writes what is queued, then closes the file.
    ~CEventFile();
    CEventFile(const CEventFile&) = delete;
    CEventFile& operator=(const CEventFile&) = delete;

    // Creates or empties `path` (never through a symbolic link, and only a regular file); false
    // with `error` set when it cannot.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_fd >= 0; }

    // Queues `line` and its line end in the batch.
    void Append(std::string_view line);
    // Hands the batch to the writer and wakes it. Call it before the program waits again.
    void HandOn();

    // Lines dropped because the queue was full or the file could no longer be written.
    std::uint64_t Dropped() const;
    // Waits until the writer has written or dropped every line queued so far.
    void Drain();
    // Empty while nothing was dropped; else the path, why and how many lines were lost.
    std::string LossText() const;

private:
    void RunWriter();
    // Whether `size` more bytes stay within the bound, as the queue is now; counts the line as
    // dropped when not.
    bool Fits(std::size_t size);

    int m_fd = -1;
    std::string m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_written;
    std::string m_queue;
    // The writer holds a batch that is not in the file yet.
    bool m_writing = false;
    // Appended since the last hand-on; the appending thread's own.
    std::string m_batch;
    // What the queue held at the last hand-on, at least what it holds since: the writer only
    // takes from it.
    std::size_t m_queuedSeen = 0;
    std::uint64_t m_dropped = 0;
    // Why the file could no longer be written; empty while it can.
    std::string m_failure;
    bool m_closing = false;
    std::thread m_writer;
};
