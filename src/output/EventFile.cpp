#include "output/EventFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void CEventFile::Append(std::string_view line) {
    const std::size_t size = line.size() + 1;
    if (m_queuedSeen + m_batch.size() + size > kQueueBound && !Fits(size)) {
        return;
    }
    m_batch.append(line);
    m_batch.push_back('\n');
    if (m_batch.size() >= kBatchBytes) {
        HandOn();
    }
}

bool CEventFile::Fits(std::size_t size) {
    const std::lock_guard lock(m_mutex);
    m_queuedSeen = m_queue.size();
    if (m_queuedSeen + m_batch.size() + size > kQueueBound) {
        ++m_dropped;
        return false;
    }
    return true;
}

void CEventFile::HandOn() {
    if (m_batch.empty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (!m_failure.empty()) {
            m_dropped +=
                static_cast<std::uint64_t>(std::count(m_batch.begin(), m_batch.end(), '\n'));
        } else if (m_queue.empty()) {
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
    std::string batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        if (m_queue.empty()) {
            return;
        }
        batch.swap(m_queue);
        m_writing = true;
        lock.unlock();
        std::string_view rest = batch;
        int failure = 0;
        while (!rest.empty()) {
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
        batch.clear();
        m_writing = false;
        if (m_queue.empty()) {
            m_written.notify_all();
        }
    }
}
