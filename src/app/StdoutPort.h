#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "output/WrittenLines.h"

// Standard output as the log's writer sees it: writes that never block, and a wait for room that
// a wake-up or a stop request cuts short. A reader that goes away shows as a failed write, not as
// a death that leaves the link behind.
class CStdoutPort {
public:
    enum class Wait { Room, Woken, Interrupted, TimedOut };

    // `interrupt` is CSignalWatcher::PendingHandle. `onLost` runs once, on a thread of the
    // port's, when bytes it has taken can no longer be written: where a write blocks until its
    // reader takes it (a pipe or a console on Windows), a thread of its own makes the writes.
    CStdoutPort(std::intptr_t interrupt, const std::function<void(const std::string& why)>& onLost);
    ~CStdoutPort();
    CStdoutPort(const CStdoutPort&) = delete;
    CStdoutPort& operator=(const CStdoutPort&) = delete;

    // Writes the start of `data` that standard output takes now; returns its length, 0 when it
    // takes nothing now, or -1 when it can no longer be written, with the reason in `why`; a
    // file then ends with the last whole line written.
    long Write(const char* data, std::size_t size, std::string& why);
    // Whether a write now would take something.
    bool HasRoom() const;
    // Waits for room (or an error that the write will tell), for Wake and for a stop request; with
    // `endingMs` of 0 or more, for room alone and at most that long.
    Wait Await(int endingMs);
    // Cuts an Await short; from any thread.
    void Wake();
    // At the end: hands on what the port still holds while its reader takes some at least every
    // `graceMs`; the rest is dropped.
    void Finish(int graceMs);

private:
    struct Pipe;

    void CutToLastLineEnd();

    std::intptr_t m_interrupt;
    std::intptr_t m_wake;

    // A regular file always has room (poll() says so without fail), so nothing is asked first.
    bool m_isFile;
    CWrittenLines m_written;
    // Windows: what the writing thread of a pipe or a console shares with the port.
    std::shared_ptr<Pipe> m_pipe;
};
