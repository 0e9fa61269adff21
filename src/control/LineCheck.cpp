#include "control/LineCheck.h"

#include <utility>

#include "engine/TimeStamp.h"
#include "engine/framing/ReceiveQueue.h"
#include "engine/framing/RecvText.h"

std::string LineText(const SeenLine& line) {
    return std::to_string(line.baud) + (line.twoStopBits ? " 8N2" : " 8N1");
}

std::string_view LineModeWord(LineMode mode) {
    switch (mode) {
        case LineMode::kOff:
            return "off";
        case LineMode::kCheck:
            return "check";
        case LineMode::kStrict:
            return "strict";
    }
    return "off";
}

std::optional<LineMode> ParseLineMode(std::string_view word) {
    for (const LineMode mode : {LineMode::kOff, LineMode::kCheck, LineMode::kStrict}) {
        if (word == LineModeWord(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

CLineCheck::CLineCheck(CSerial& port, IOperationLog& log, const IClock& clock)
    : CForwardingLine(port), m_log(log), m_clock(clock) {}

void CLineCheck::SetMode(LineMode mode) {
    const LineMode before = std::exchange(m_mode, mode);
    if (before == LineMode::kOff && mode != LineMode::kOff) {
        m_told = m_ergometer;
        Tell();
    }
}

void CLineCheck::StationOpened() { m_stationOpen = true; }

void CLineCheck::StationClosed() {
    m_stationOpen = false;
    // The next station starts afresh: its port is set back to the ergometer's line.
    m_told = m_ergometer;
}

void CLineCheck::StationLineSeen(const SeenLine& line) {
    m_station = line;
    Tell();
}

void CLineCheck::Tell() {
    if (m_mode == LineMode::kOff || !m_station || *m_station == m_told) {
        return;
    }
    m_told = *m_station;
    RecordLine(Differs() ? LineNote::kDiffers : LineNote::kMatches);
}

void CLineCheck::RecordLine(LineNote note, std::int64_t count) {
    const std::string stamp = FormatTimeStamp(m_clock);
    const std::string station = LineText(*m_station);
    const std::string ergometer = LineText(m_ergometer);
    LogRecord record(RecordKind::kLine, stamp, station);
    record.line = note;
    record.ergometer = ergometer;
    record.count = count;
    m_log.Record(record);
}

long CLineCheck::Open(std::int32_t port, SerialNotify notify) {
    m_station.reset();
    m_stationOpen = false;
    return Line().Open(port, std::move(notify));
}

long CLineCheck::Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
                       std::int32_t stopBits) {
    m_ergometer = SeenLine{baud, stopBits == kTwoStopBits};
    m_told = m_ergometer;
    return Line().Setup(baud, dataBits, parity, stopBits);
}

long CLineCheck::Close(std::uint32_t timeout) {
    m_stationOpen = false;
    return Line().Close(timeout);
}

long CLineCheck::Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
                      std::uint32_t timeout) {
    const long result = Line().Read(buffer, size, count, overlapped, timeout);
    if (*count == 0 || !Differs()) {
        return result;
    }
    if (m_wrongBytes) {
        m_wrongBytes(*m_station, m_ergometer);
    }
    if (m_mode != LineMode::kStrict) {
        return result;
    }
    CReceiveQueue bytes;
    bytes.Append(static_cast<const std::uint8_t*>(buffer), *count);
    const std::string stamp = FormatTimeStamp(m_clock);
    std::string scratch;
    LogRecord record{RecordKind::kRecv, stamp};
    RecordRecvLines(m_log, record, bytes, 0, bytes.Size() - 1, scratch);
    RecordLine(LineNote::kNotUnderstood, *count);
    *count = 0;
    return result;
}
