/*
 * Lets a simulator listen in on the station's line without answering on it. Read refills m_ahead
 * only when it is used up, hands the new bytes to m_heard, and then serves the simulator from the
 * buffer in pieces. Write and Record pass replies and commands to their callbacks.
 */
#include "station/qt/ShadowLine.h"

#include <algorithm>
#include <cstring>

#include "engine/Simulator.h"

long CShadowLine::Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
                       std::uint32_t timeout) {
    if (!m_heard) {
        return Line().Read(buffer, size, count, overlapped, timeout);
    }
    long result = 0;
    if (m_aheadAt == m_aheadEnd) {
        m_ahead.resize(kReadLimitPerEvent);
        std::uint32_t read = 0;
        // Reading no more than the rest of the limit keeps the buffer from holding bytes that the
        // simulator won't take in this notification.
        result = Line().Read(m_ahead.data(), kReadLimitPerEvent - m_takenInNotification, &read,
                             overlapped, timeout);
        m_aheadAt = 0;
        m_aheadEnd = read;
        if (read > 0) {
            m_heard(std::string_view(m_ahead.data(), read));
        }
    }
    const auto taken =
        static_cast<std::uint32_t>(std::min<std::size_t>(size, m_aheadEnd - m_aheadAt));
    std::memcpy(buffer, m_ahead.data() + m_aheadAt, taken);
    m_aheadAt += taken;
    *count = taken;
    m_takenInNotification += taken;
    // Either case ends the notification, so the count starts again from zero for the next one.
    if (taken == 0 || m_takenInNotification >= kReadLimitPerEvent) {
        m_takenInNotification = 0;
    }
    return result;
}

long CShadowLine::Write(const void* data, std::uint32_t size, std::uint32_t* written, void*,
                        std::uint32_t) {
    *written = size;
    if (m_answered) {
        m_answered(std::string_view(static_cast<const char*>(data), size));
    }
    return 0;
}

void CShadowLine::Record(const LogRecord& record) {
    const bool command = record.kind == RecordKind::kRecv && record.letter;
    if (command && m_framed) {
        m_framed(record.bytes);
    }
    m_log.Record(record);
    if (command && m_commandLogged) {
        m_commandLogged(record.bytes);
    }
}
