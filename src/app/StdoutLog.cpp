#include "app/StdoutLog.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

#include "output/LogEscape.h"

namespace {
bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

CStdoutLog::CStdoutLog(std::function<void()> onFailure, std::function<void()> onFull,
                       int interruptFd)
    : m_onFailure(std::move(onFailure)),
      m_onFull(std::move(onFull)),
      m_interruptFd(interruptFd),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_outIsFile(IsRegularFile(STDOUT_FILENO)) {}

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
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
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
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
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
        for (pollfd room{STDOUT_FILENO, POLLOUT, 0};
             done < m_queue.size() && (m_outIsFile || ::poll(&room, 1, 0) > 0);) {
            const long written = WriteChunk(m_queue.data() + done, m_queue.size() - done);
            if (written < 0) {
                lock.unlock();
                Fail();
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

long CStdoutLog::WriteChunk(const char* data, std::size_t size) {
    // A pipe that has room takes this much without blocking.
    const ssize_t n = ::write(STDOUT_FILENO, data, std::min(size, std::size_t{PIPE_BUF}));
    if (n > 0) {
        return n;
    }
    return n == 0 || (errno != EINTR && errno != EAGAIN) ? -1 : 0;
}

void CStdoutLog::Fail() {
    m_onFailure();
    Stop();
}

void CStdoutLog::RunWriter() {
    std::string batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing || m_stopped; });
        if (m_queue.empty() || m_stopped) {
            return;
        }
        batch.swap(m_queue);
        m_writerBusy = true;
        lock.unlock();
        const bool written = WriteOut(batch);
        batch.clear();
        lock.lock();
        m_writerBusy = false;
        if (!written) {
            lock.unlock();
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
        const long n = WriteChunk(data.data(), data.size());
        if (n < 0) {
            Fail();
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
        pollfd fds[] = {
            {STDOUT_FILENO, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
        const nfds_t count = ending ? 1 : 3;
        const int ready = ::poll(fds, count, ending ? kEndGraceMs : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || fds[0].revents != 0) {
            // Room, an error that the write will tell, or nobody took anything in the grace time.
            return ready != 0;
        }
        if (fds[2].revents != 0) {
            // A signal ends the program: from now on nothing waits for a reader without end.
            SetEnding();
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
