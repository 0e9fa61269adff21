#include "output/EventLog.h"

#include <algorithm>
#include <optional>

void CEventLog::AppendLog(std::string line) {
    if (m_reader) {
        m_reader(line);
    }
    if (m_sinks.empty()) {
        m_replyFaults.clear();
        m_view.AppendLog(std::move(line));
        return;
    }
    const std::optional<std::string> event = LogLineEvent(line, m_stamp(), m_replyFaults);
    m_view.AppendLog(std::move(line));
    if (event) {
        Dispatch(*event);
    }
}

int CEventLog::Follow(Sink sink) {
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

void CEventLog::Emit(const CJsonLine& event) { Dispatch(event.Line()); }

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
