#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "output/EventMaker.h"
#include "output/SafeFile.h"

// A JSON Lines file of events. What the events are made from is queued, and a thread of its own
// makes the events' lines and writes them, so neither the making nor a slow disk holds up the
// station's replies; past `kQueueBound` queued bytes new records are dropped and their events
// counted rather than waited for. Records gather in a batch of the calling thread, without a
// lock, and the writer is woken once per batch (`HandOn`), not once per record. One thread
// records, hands on and drains.
class CEventFile final : public IEventRecords {
public:
    static constexpr std::size_t kQueueBound = std::size_t{16} << 20;
    // Handed on at the latest when this much waits, also while the program is busy.
    static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

    CEventFile() = default;
    // Writes what is queued, then closes the file.
    ~CEventFile() override;
    CEventFile(const CEventFile&) = delete;
    CEventFile& operator=(const CEventFile&) = delete;

    // Creates or empties `path` (CSafeFile::Way::kInPlace: only a regular file of ours, never
    // through a link another user planted); false with `error` set when it cannot.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file.IsOpen(); }

    void Record(const LogRecord& record, const EventStamp& stamp) override;
    // `event` becomes a line of the file as it is.
    void Event(std::string_view event) override;

    // Hands the batch to the writer and wakes it. Call it before the program waits again.
    void HandOn();

    // Events lost because the queue was full or the file could no longer be written.
    std::uint64_t Dropped() const;
    // Waits until the writer has written or dropped every event recorded so far.
    void Drain();
    // Empty while nothing was dropped; else the path, why and how many events were lost.
    std::string LossText() const;

private:
    // Ahead of each entry of the queue: a record, or an event's length and text.
    enum class Kind : std::uint8_t { kRecord, kEvent };

    // `size` bytes of the batch to fill, or null when the queue is full (an event lost, where
    // `makesEvent`).
    char* Room(std::size_t size, bool makesEvent);
    void Filled();
    void RunWriter();
    // The events the records of `queue` stand for, through `maker`.
    static void Make(std::string_view queue, CEventMaker& maker);

    // Written by the writer only, once open; it holds whole lines, also after a failed write.
    CSafeFile m_file;
    std::string m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_written;
    std::string m_queue;
    // The writer holds a batch that is not in the file yet.
    bool m_writing = false;
    // Recorded since the last hand-on; the recording thread's own.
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
