#include "output/EventFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "output/EventJson.h"
#include "output/RecordQueue.h"

CEventFile::~CEventFile() {
    if (m_fd < 0) {
        return;
    }
    HandOn();
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_queued.notify_one();
    m_writer.join();
    ::close(m_fd);
}

bool CEventFile::Open(const std::string& path, std::string& error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        error = path + ": not a regular file";
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_writer = std::thread([this] { RunWriter(); });
    return true;
}

void CEventFile::Record(const LogRecord& record, const EventStamp& stamp) {
    // An expectation's outcome has an event of its own.
    const bool makesEvent = record.kind != RecordKind::kExpect;
    char* out = Room(QueuedSize(record) + 1, makesEvent);
    if (out != nullptr) {
        *out = static_cast<char>(Kind::kRecord);
        QueueRecord(out + 1, record, stamp);
        Filled();
    }
}

void CEventFile::Event(std::string_view event) {
    const auto size = static_cast<std::uint32_t>(event.size());
    char* out = Room(1 + sizeof size + event.size(), true);
    if (out != nullptr) {
        *out++ = static_cast<char>(Kind::kEvent);
        std::memcpy(out, &size, sizeof size);
        event.copy(out + sizeof size, event.size());
        Filled();
    }
}

char* CEventFile::Room(std::size_t size, bool makesEvent) {
    if (m_queuedSeen + m_batch.size() + size > kQueueBound) {
        const std::lock_guard lock(m_mutex);
        m_queuedSeen = m_queue.size();
        if (m_queuedSeen + m_batch.size() + size > kQueueBound) {
            m_dropped += makesEvent ? 1 : 0;
            return nullptr;
        }
    }
    const std::size_t at = m_batch.size();
    m_batch.resize(at + size);
    return m_batch.data() + at;
}

void CEventFile::Filled() {
    if (m_batch.size() >= kBatchBytes) {
        HandOn();
    }
}

void CEventFile::Make(std::string_view queue, CEventMaker& maker) {
    LogRecord record;
    EventStamp stamp;
    while (!queue.empty()) {
        const auto kind = static_cast<Kind>(queue.front());
        queue.remove_prefix(1);
        if (kind == Kind::kRecord) {
            if (!TakeRecord(queue, record, stamp)) {
                return;
            }
            maker.Record(record, stamp);
            continue;
        }
        std::uint32_t size = 0;
        if (queue.size() < sizeof size) {
            return;
        }
        std::memcpy(&size, queue.data(), sizeof size);
        queue.remove_prefix(sizeof size);
        maker.Event(queue.substr(0, size));
        queue.remove_prefix(std::min<std::size_t>(size, queue.size()));
    }
}

void CEventFile::HandOn() {
    if (m_batch.empty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            // The writer left its emptied buffer here: the two buffers take turns.
            m_queue.swap(m_batch);
        } else {
            m_queue.append(m_batch);
        }
        m_batch.clear();
        m_queuedSeen = m_queue.size();
    }
    m_queued.notify_one();
}

std::uint64_t CEventFile::Dropped() const {
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

void CEventFile::Drain() {
    if (m_fd < 0) {
        return;
    }
    HandOn();
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

std::string CEventFile::LossText() const {
    const std::lock_guard lock(m_mutex);
    if (m_dropped == 0) {
        return {};
    }
    const std::string why = !m_failure.empty() ? m_failure
                                               : "more than " + std::to_string(kQueueBound >> 20) +
                                                     " MiB waited for it";
    const std::string count = std::to_string(m_dropped);
    return m_path + ": " + why + " (" + count + (m_dropped == 1 ? " event" : " events") + " lost)";
}

void CEventFile::RunWriter() {
    std::string records;
    std::string text;
    CEventMaker maker([&text](std::string_view event) {
        text.append(event);
        text.push_back('\n');
    });
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        if (m_queue.empty()) {
            return;
        }
        records.swap(m_queue);
        m_writing = true;
        // Once the file has failed, the events are still made, to count those lost.
        const bool failed = !m_failure.empty();
        lock.unlock();
        Make(records, maker);
        std::string_view rest = text;
        int failure = 0;
        while (!failed && !rest.empty()) {
            const ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failure = n < 0 ? errno : ENOSPC;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        lock.lock();
        if (!rest.empty()) {
            if (m_failure.empty()) {
                m_failure = std::strerror(failure);
            }
            m_dropped += static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
        }
        records.clear();
        text.clear();
        m_writing = false;
        if (m_queue.empty()) {
            m_written.notify_all();
        }
    }
}
