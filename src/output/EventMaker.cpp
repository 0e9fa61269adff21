#include "output/EventMaker.h"

#include <utility>

#include "output/LogLineText.h"

void CEventMaker::Line(std::string_view line, const EventStamp& stamp, const EventSource& source) {
    if (m_heldLoad && LogLineText(line, "Send")) {
        const std::string recv = LoadRecvEvent(m_heldLoad->recvLine, line, m_heldLoad->stamp);
        const std::optional<std::string> send = LogLineEvent(line, stamp, {}, m_replyFaults);
        Release(recv);
        m_out(*send);
        return;
    }
    if (m_heldLoad && !LogLineText(line, "Fault")) {
        ReleaseHeld();
    }
    if (IsLoadRecvLine(line)) {
        m_heldLoad = HeldLoad{std::string(line), stamp, {}};
        return;
    }
    if (std::optional<std::string> event =
            LogLineEvent(line, stamp, source, m_replyFaults, std::move(m_room))) {
        Hand(std::move(*event));
    }
}

void CEventMaker::Event(std::string_view event) {
    if (m_heldLoad) {
        m_heldLoad->behind.emplace_back(event);
    } else {
        m_out(event);
    }
}

void CEventMaker::ReleaseHeld() {
    if (m_heldLoad) {
        Release(LogLineEvent(m_heldLoad->recvLine, m_heldLoad->stamp, {}, m_replyFaults));
    }
}

void CEventMaker::Release(const std::optional<std::string>& recv) {
    // Out of the way first: what is handed on may come back as another record.
    const HeldLoad held = std::move(*m_heldLoad);
    m_heldLoad.reset();
    if (recv) {
        m_out(*recv);
    }
    for (const std::string& event : held.behind) {
        m_out(event);
    }
}

void CEventMaker::Reset() {
    m_replyFaults.clear();
    m_heldLoad.reset();
}

void CEventMaker::Hand(std::string event) {
    if (m_heldLoad) {
        m_heldLoad->behind.push_back(std::move(event));
        return;
    }
    m_out(event);
    m_room = std::move(event);
}
