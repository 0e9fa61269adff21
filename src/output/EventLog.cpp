#include "output/EventLog.h"

#include <algorithm>
#include <utility>

#include "output/LogLineText.h"

void CEventLog::AppendLog(std::string line) {
    if (m_reader) {
        m_reader(line);
    }
    const bool followed = !m_sinks.empty();
    if (!followed && m_records == nullptr) {
        m_view.AppendLog(std::move(line));
        return;
    }
    const EventStamp stamp = m_stampAt ? *m_stampAt : m_stamp();
    const EventSource source = SourceOf(line);
    if (m_records != nullptr) {
        m_records->Line(line, stamp, source);
    }
    if (!followed) {
        m_view.AppendLog(std::move(line));
        return;
    }
    // The view has the line before anyone who follows has its event.
    const std::string text = line;
    m_view.AppendLog(std::move(line));
    m_followed.Line(text, stamp, source);
}

void CEventLog::AppendLogAt(std::string line, const EventStamp& stamp) {
    m_stampAt = stamp;
    AppendLog(std::move(line));
    m_stampAt.reset();
}

void CEventLog::ReleaseHeld() {
    if (m_records != nullptr) {
        m_records->ReleaseHeld();
    }
    if (!m_sinks.empty()) {
        m_followed.ReleaseHeld();
    }
}

EventSource CEventLog::SourceOf(std::string_view line) const {
    // Only a "Ctrl" line tells its source; every other line would only copy it.
    return LogLineText(line, "Ctrl") ? m_source() : EventSource{};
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
    for (std::size_t i = 0; i < m_sinks.size(); ++i) {
        if (const Sink sink = m_sinks[i].second) {
            sink(line);
        }
    }
    if (--m_dispatching == 0) {
        std::erase_if(m_sinks, [](const auto& entry) { return !entry.second; });
    }
}
