#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/StdoutPort.h"
#include "engine/EngineLinks.h"

// The operation log on standard output: each line escaped so that it stays one output line, in
// order. Lines are queued and handed on in one write per batch (`HandOn`) when standard output
// takes them without waiting; otherwise a writer thread of its own, started then, hands the queue
// on, so a reader that falls behind never holds up the station's replies. Only when the queue
// holds `kQueueBound` bytes does appending wait for the reader (no line is ever dropped), unless a
// signal comes in or the program is ending. At the end the queue is handed on while a reader takes
// it; once nobody has taken anything for `kEndGraceMs`, the rest is dropped, so that nobody who
// stops reading can keep the program from ending.
class CStdoutLog final : public IOperationLog {
public:
    static constexpr std::size_t kQueueBound = std::size_t{16} << 20;
    static constexpr int kEndGraceMs = 1000;
    // Handed on at the latest when this much waits, also while the program is busy.
    static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

    // `onFailure` runs once, on the appending, the writer or the port's thread, when standard
    // output can no longer be written (its reader is gone, a file size limit), with the reason.
    // `onFull` runs once, on the appending thread, the first time the queue is full. `interrupt` is
    // ready when a stop request has come in (CSignalWatcher::PendingHandle).
    CStdoutLog(std::function<void(const std::string& why)> onFailure, std::function<void()> onFull,
               std::intptr_t interrupt);
    // Hands on what a reader still takes, as at any end.
    ~CStdoutLog() override;
    CStdoutLog(const CStdoutLog&) = delete;
    CStdoutLog& operator=(const CStdoutLog&) = delete;

    void AppendLog(std::string line) override;
    // Lines already written stay written; held lines are dropped.
    void ClearLog() override;

    // Keeps the lines that follow back until `Release`, so that something learnt later can be
    // written ahead of them.
    void Hold() { m_holding = true; }
    void Release();

    // Writes one line that is not a log line (the virtual port's path), held or not.
    void WriteLine(std::string_view text);

    // Writes what was queued since, as far as standard output takes it now, and leaves the rest
    // to the writer. Call it before the program waits for input again, and before anything leaves
    // that a reader may hold against the log (a control reply).
    void HandOn();

    // The program is ending: from now on appending never waits, and the writer gives up once
    // standard output has taken nothing for `kEndGraceMs`.
    void StopWaiting();

private:
    void Enqueue(std::string_view text);
    void HandOn(std::unique_lock<std::mutex>& lock);
    // Called with `m_mutex` held, on the appending thread.
    void WakeWriter();
    void RunWriter();
    void Fail(const std::string& why);
    // Writes `data` while standard output takes it; false once it takes no more.
    bool WriteOut(std::string_view data);
    // Whether standard output can take bytes now, after waiting for its reader if need be.
    bool AwaitRoom();
    void SetEnding();
    // The writer is done: what it holds is dropped and appending no longer waits.
    void Stop();

    std::function<void(const std::string& why)> m_onFailure;
    std::function<void()> m_onFull;
    CStdoutPort m_out;
    bool m_holding = false;
    bool m_saidFull = false;
    std::vector<std::string> m_held;

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_room;
    std::string m_queue;
    // Bytes queued or being written.
    std::size_t m_unwritten = 0;
    bool m_ending = false;
    bool m_closing = false;
    bool m_stopped = false;
    std::atomic<bool> m_failed = false;
    bool m_writerBusy = false;  // the writer has taken a batch that is not out yet
    std::thread m_writer;
};
