#include "output/EventLog.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "output/LogLineText.h"

void CEventLog::AppendLog(std::string line) {
    if (m_reader) {
        m_reader(line);
    }
    if (m_sinks.empty()) {
        m_replyFaults.clear();
        m_heldLoad.reset();
        m_view.AppendLog(std::move(line));
        return;
    }
    const EventStamp stamp = m_stampAt ? *m_stampAt : m_stamp();
    if (m_heldLoad && LogLineText(line, "Send")) {
        const std::string recv = LoadRecvEvent(m_heldLoad->recvLine, line, m_heldLoad->stamp);
        const std::optional<std::string> send = LogLineEvent(line, stamp, {}, m_replyFaults);
        m_view.AppendLog(std::move(line));
        HeldLoad held = std::move(*m_heldLoad);
        m_heldLoad.reset();
        Dispatch(recv);
        for (const std::string& event : held.behind) {
            Dispatch(event);
        }
        Dispatch(*send);
        return;
    }
    if (m_heldLoad && !LogLineText(line, "Fault")) {
        ReleaseHeld();
    }
    const bool loadRecv = IsLoadRecvLine(line);
    std::optional<std::string> event =
        loadRecv ? std::nullopt
                 : LogLineEvent(line, stamp, SourceOf(line), m_replyFaults, std::move(m_room));
    if (loadRecv) {
        m_heldLoad = HeldLoad{line, stamp, {}};
    }
    m_view.AppendLog(std::move(line));
    if (!event) {
        return;
    }
    if (m_heldLoad) {
        m_heldLoad->behind.push_back(std::move(*event));
    } else {
        Dispatch(*event);
        m_room = std::move(*event);
    }
}

void CEventLog::AppendLogAt(std::string line, const EventStamp& stamp) {
    m_stampAt = stamp;
    AppendLog(std::move(line));
    m_stampAt.reset();
}

void CEventLog::ReleaseHeld() {
    if (!m_heldLoad) {
        return;
    }
    HeldLoad held = std::move(*m_heldLoad);
    m_heldLoad.reset();
    if (const std::optional<std::string> recv =
            LogLineEvent(held.recvLine, held.stamp, {}, m_replyFaults)) {
        Dispatch(*recv);
    }
    for (const std::string& event : held.behind) {
        Dispatch(event);
    }
}

EventSource CEventLog::SourceOf(std::string_view line) const {
    // Only a "Ctrl" line tells its source; every other line would only copy it.
    return LogLineText(line, "Ctrl") ? m_source() : EventSource{};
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

void CEventLog::Emit(const CJsonLine& event) {
    if (m_heldLoad) {
        m_heldLoad->behind.push_back(event.Line());
    } else {
        Dispatch(event.Line());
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
