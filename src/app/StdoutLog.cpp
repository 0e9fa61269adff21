#include "app/StdoutLog.h"

#include <utility>

#include "output/LogEscape.h"

CStdoutLog::CStdoutLog(std::function<void(const std::string& why)> onFailure,
                       std::function<void()> onFull, std::intptr_t interrupt)
    : m_onFailure(std::move(onFailure)),
      m_onFull(std::move(onFull)),
      m_out(interrupt, [this](const std::string& why) { Fail(why); }) {}

CStdoutLog::~CStdoutLog() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        if (!m_queue.empty()) {
            WakeWriter();
        }
    }
    SetEnding();
    m_queued.notify_one();
    if (m_writer.joinable()) {
        m_writer.join();
    }
    m_out.Finish(kEndGraceMs);
}

void CStdoutLog::AppendLog(std::string line) {
    if (m_holding) {
        m_held.push_back(std::move(line));
    } else {
        Enqueue(line);
    }
}

void CStdoutLog::ClearLog() { m_held.clear(); }

void CStdoutLog::Release() {
    m_holding = false;
    for (const std::string& line : std::exchange(m_held, {})) {
        Enqueue(line);
    }
}

void CStdoutLog::WriteLine(std::string_view text) { Enqueue(text); }

void CStdoutLog::StopWaiting() { SetEnding(); }

void CStdoutLog::SetEnding() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_room.notify_all();
    // Cuts short a writer that waits for a reader with no end in sight.
    m_out.Wake();
}

void CStdoutLog::Enqueue(std::string_view text) {
    std::unique_lock lock(m_mutex);
    if (m_unwritten >= kQueueBound && !m_ending && !m_stopped) {
        WakeWriter();
        if (!std::exchange(m_saidFull, true)) {
            lock.unlock();
            m_onFull();
            lock.lock();
        }
        m_room.wait(lock, [this] { return m_unwritten < kQueueBound || m_ending || m_stopped; });
    }
    if (m_stopped) {
        return;
    }
    // Escaped straight into the queue: no copy of every line on its way.
    const std::size_t before = m_queue.size();
    AppendEscapedLogLine(m_queue, text);
    m_queue.push_back('\n');
    m_unwritten += m_queue.size() - before;
    if (m_queue.size() >= kBatchBytes) {
        HandOn(lock);
    }
}

void CStdoutLog::HandOn() {
    std::unique_lock lock(m_mutex);
    HandOn(lock);
}

void CStdoutLog::HandOn(std::unique_lock<std::mutex>& lock) {
    if (m_queue.empty()) {
        return;
    }
    if (!m_writerBusy) {
        // Nothing is in flight, so while the reader keeps up the lines go out here, in one write,
        // before whatever this event does next: a reply, the end, a crash.
        std::size_t done = 0;
        while (done < m_queue.size() && m_out.HasRoom()) {
            std::string why;
            const long written = m_out.Write(m_queue.data() + done, m_queue.size() - done, why);
            if (written < 0) {
                lock.unlock();
                Fail(why);
                return;
            }
            if (written == 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        m_queue.erase(0, done);
        m_unwritten -= done;
        if (m_queue.empty()) {
            return;
        }
    }
    WakeWriter();
}

void CStdoutLog::WakeWriter() {
    // Started only when a reader first falls behind: most runs never need it, and every start
    // pays for a thread.
    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { RunWriter(); });
    }
    m_queued.notify_one();
}

void CStdoutLog::Fail(const std::string& why) {
    // The port's own thread may find the failure at the same time as a write.
    if (!m_failed.exchange(true)) {
        m_onFailure(why);
    }
    Stop();
}

void CStdoutLog::RunWriter() {
    std::string batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing || m_stopped; });
        // Closing with lines left goes on to write them; only an empty queue or a stop ends the
        // thread here.
        if (m_queue.empty() || m_stopped) {
            return;
        }
        // Swapped out so that appending can go on during the write. The batch still counts in
        // m_unwritten, and m_writerBusy keeps HandOn from writing past it.
        batch.swap(m_queue);
        m_writerBusy = true;
        lock.unlock();
        const bool written = WriteOut(batch);
        batch.clear();
        lock.lock();
        m_writerBusy = false;
        if (!written) {
            lock.unlock();
            // After a timeout nothing has called Stop() yet; after Fail() this second call changes
            // nothing.
            Stop();
            return;
        }
    }
}

bool CStdoutLog::WriteOut(std::string_view data) {
    while (!data.empty()) {
        if (!AwaitRoom()) {
            return false;
        }
        std::string why;
        const long n = m_out.Write(data.data(), data.size(), why);
        if (n < 0) {
            Fail(why);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        {
            const std::lock_guard lock(m_mutex);
            m_unwritten -= static_cast<std::size_t>(n);
        }
        m_room.notify_all();
    }
    return true;
}

bool CStdoutLog::AwaitRoom() {
    for (;;) {
        bool ending = false;
        {
            const std::lock_guard lock(m_mutex);
            ending = m_ending;
        }
        switch (m_out.Await(ending ? kEndGraceMs : -1)) {
            case CStdoutPort::Wait::Room:
                return true;
            case CStdoutPort::Wait::TimedOut:
                return false;  // nobody took anything in the grace time
            case CStdoutPort::Wait::Interrupted:
                // A stop request ends the program: from now on nothing waits for a reader
                // without end.
                SetEnding();
                break;
            case CStdoutPort::Wait::Woken:
                break;
        }
    }
}

void CStdoutLog::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_queue.clear();
        m_unwritten = 0;
    }
    m_room.notify_all();
}
