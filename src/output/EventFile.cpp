#include "output/EventFile.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "output/EventJson.h"
#include "output/FaultNote.h"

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

namespace {
// Whether `line` would have made an event: a record that cannot be queued loses that many.
bool MakesEvent(std::string_view line) {
    std::vector<FaultNote> faults;
    return LogLineEvent(line, EventStamp{}, EventSource{}, faults).has_value();
}
}  // namespace

void CEventFile::Line(std::string_view line, const EventStamp& stamp, const EventSource& source) {
    m_mayHold = true;
    Put(Kind::kLine, line, stamp, source);
}

void CEventFile::Event(std::string_view event) { Put(Kind::kEvent, event, EventStamp{}, {}); }

void CEventFile::ReleaseHeld() {
    // After every read of the station's bytes: a record only where something can be held.
    if (std::exchange(m_mayHold, false)) {
        Put(Kind::kRelease, {}, EventStamp{}, {});
    }
}

void CEventFile::Put(Kind kind, std::string_view text, const EventStamp& stamp,
                     const EventSource& source) {
    const RecordHead head{kind, static_cast<std::uint32_t>(text.size()),
                          static_cast<std::uint32_t>(source.kind.size()),
                          static_cast<std::uint32_t>(source.where.size()), stamp};
    const std::size_t size = sizeof head + text.size() + source.kind.size() + source.where.size();
    if (m_queuedSeen + m_batch.size() + size > kQueueBound) {
        const std::lock_guard lock(m_mutex);
        m_queuedSeen = m_queue.size();
        if (m_queuedSeen + m_batch.size() + size > kQueueBound) {
            if (kind == Kind::kEvent || (kind == Kind::kLine && MakesEvent(text))) {
                ++m_dropped;
            }
            return;
        }
    }
    const std::size_t at = m_batch.size();
    m_batch.resize(at + size);
    char* out = m_batch.data() + at;
    std::memcpy(out, &head, sizeof head);
    out += sizeof head;
    out += text.copy(out, text.size());
    out += source.kind.copy(out, source.kind.size());
    source.where.copy(out, source.where.size());
    if (m_batch.size() >= kBatchBytes) {
        HandOn();
    }
}

void CEventFile::Make(std::string_view queue, CEventMaker& maker) {
    while (queue.size() >= sizeof(RecordHead)) {
        RecordHead head;
        std::memcpy(&head, queue.data(), sizeof head);
        queue.remove_prefix(sizeof head);
        const std::string_view text = queue.substr(0, head.text);
        const std::string_view sourceKind = queue.substr(head.text, head.sourceKind);
        const std::string_view sourceWhere =
            queue.substr(head.text + head.sourceKind, head.sourceWhere);
        queue.remove_prefix(std::min<std::size_t>(
            queue.size(), std::size_t{head.text} + head.sourceKind + head.sourceWhere));
        switch (head.kind) {
            case Kind::kLine:
                maker.Line(text, head.stamp,
                           EventSource{std::string(sourceKind), std::string(sourceWhere)});
                break;
            case Kind::kEvent:
                maker.Event(text);
                break;
            case Kind::kRelease:
                maker.ReleaseHeld();
                break;
        }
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
