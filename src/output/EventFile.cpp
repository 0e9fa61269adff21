#include "output/EventFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "output/EventJson.h"
#include "output/RecordQueue.h"

CEventFile::~CEventFile() {
    if (!m_file.IsOpen()) {
        return;
    }
    HandOn();
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_queued.notify_one();
    m_writer.join();
}

bool CEventFile::Open(const std::string& path, std::string& error) {
    if (!m_file.Open(path, CSafeFile::Way::kInPlace)) {
        error = m_file.Error();
        return false;
    }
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
    if (!m_file.IsOpen()) {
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
        const std::uint64_t before = m_file.Size();
        const bool written = !failed && m_file.Write(text);
        lock.lock();
        if (!written) {
            if (m_failure.empty()) {
                m_failure = m_file.Reason();
            }
            // The lines the file does not hold whole.
            const std::string_view lost = std::string_view(text).substr(
                std::min<std::size_t>(text.size(), m_file.Size() - before));
            m_dropped += static_cast<std::uint64_t>(std::count(lost.begin(), lost.end(), '\n'));
        }
        records.clear();
        text.clear();
        m_writing = false;
        if (m_queue.empty()) {
            m_written.notify_all();
        }
    }
}
