#include "station/qt/ShadowLine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/Simulator.h"

long CShadowLine::Open(std::int32_t port, SerialNotify notify) {
    return m_line.Open(port, std::move(notify));
}

long CShadowLine::Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
                        std::int32_t stopBits) {
    return m_line.Setup(baud, dataBits, parity, stopBits);
}

long CShadowLine::Configure(std::uint32_t handshake) { return m_line.Configure(handshake); }

long CShadowLine::Activate() { return m_line.Activate(); }

long CShadowLine::Close(std::uint32_t timeout) { return m_line.Close(timeout); }

long CShadowLine::Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
                       std::uint32_t timeout) {
    if (!m_heard) {
        return m_line.Read(buffer, size, count, overlapped, timeout);
    }
    long result = 0;
    if (m_aheadAt == m_aheadEnd) {
        m_ahead.resize(kReadLimitPerEvent);
        std::uint32_t read = 0;
        result = m_line.Read(m_ahead.data(), kReadLimitPerEvent - m_takenInNotification, &read,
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

std::uint32_t CShadowLine::ClearAllError() { return m_line.ClearAllError(); }

bool CShadowLine::IsOpen() const { return m_line.IsOpen(); }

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
