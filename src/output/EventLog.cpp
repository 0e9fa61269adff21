#include "output/EventLog.h"

#include <algorithm>
#include <utility>

#include "engine/records/LogLine.h"

void CEventLog::Record(const LogRecord& record) {
    if (m_reader) {
        m_reader(record);
    }
    if (m_sinks.empty() && m_records == nullptr) {
        m_view.AppendLog(LogLine(record));
        return;
    }
    Pass(record, m_stamp());
}

void CEventLog::RecordAt(const LogRecord& record, const EventStamp& stamp) {
    if (m_reader) {
        m_reader(record);
    }
    Pass(record, stamp);
}

void CEventLog::Pass(const LogRecord& record, const EventStamp& stamp) {
    if (m_records != nullptr) {
        m_records->Record(record, stamp);
    }
    // The view has the line before anyone who follows has its event.
    m_view.AppendLog(LogLine(record));
    if (!m_sinks.empty()) {
        m_followed.Record(record, stamp);
    }
}

int CEventLog::Follow(Sink sink) {
    if (m_sinks.empty()) {
        // A stream starts afresh: what waited for earlier followers is no part of it.
        m_followed.Reset();
    }
    m_sinks.emplace_back(m_nextId, std::move(sink));
    return m_nextId++;
}

void CEventLog::Unfollow(int id) {
    for (auto& [sinkId, sink] : m_sinks) {
        if (sinkId == id) {
            // Only emptied here: erasing during a Dispatch would shift the entries under its
            // index.
            sink = nullptr;
        }
    }
    if (m_dispatching == 0) {
        std::erase_if(m_sinks, [](const auto& entry) { return !entry.second; });
    }
}

void CEventLog::Emit(const CJsonLine& event) {
    const std::string line = event.Line();
    if (m_records != nullptr) {
        m_records->Event(line);
    }
    if (!m_sinks.empty()) {
        m_followed.Event(line);
    }
}

// A sink may follow or unfollow while it runs (a client that goes): each is called from a copy,
// and the ones taken away are removed once no call is under way.
void CEventLog::Dispatch(std::string_view line) {
    ++m_dispatching;
    // Goes by index because a sink that follows may make the vector reallocate; the new sink then
    // gets this line too.
    for (std::size_t i = 0; i < m_sinks.size(); ++i) {
        if (const Sink sink = m_sinks[i].second) {
            sink(line);
        }
    }
    if (--m_dispatching == 0) {
        std::erase_if(m_sinks, [](const auto& entry) { return !entry.second; });
    }
}
