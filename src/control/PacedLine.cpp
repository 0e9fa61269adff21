/*
 * Delays written bytes to match a serial wire's speed. Read works out when the bytes it brought
 * would have finished arriving, Write gives each reply byte a due time counted from there and
 * queues it, and Arm and SendDue take turns until the queue is empty. Due times never go down
 * along the queue, so its front is the next to send. Bytes take no time until Setup has run with a
 * positive baud; Open and Close throw away what still waits.
 */
#include "control/PacedLine.h"

#include <algorithm>
#include <string>

#include "engine/TimeStamp.h"

namespace {
constexpr std::uint64_t kBitsPerByte = 10;  // start, 8 data bits, stop
constexpr std::uint64_t kUsPerSecond = 1'000'000;
}  // namespace

CPacedLine::CPacedLine(CSerial& port, IOperationLog& log, const IClock& clock, IWireTimer& timer)
    : CForwardingLine(port), m_log(log), m_clock(clock), m_timer(timer) {}

void CPacedLine::SetPacing(bool pacing) {
    m_pacing = pacing;
    if (!pacing) {
        // What waits still leaves in order, at once, behind nothing new.
        for (WaitingByte& waiting : m_waiting) {
            waiting.dueUs = 0;
        }
        SendDue();
    }
}

long CPacedLine::Open(std::int32_t port, SerialNotify notify) {
    Forget();
    return Line().Open(port, std::move(notify));
}

long CPacedLine::Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
                       std::int32_t stopBits) {
    // Rounded up so that a byte does not leave early: 2400 baud gives 10,002,399 / 2400 = 4167 us,
    // not 4166. A baud of zero or less leaves bytes without wire time.
    m_byteUs = baud > 0 ? (kBitsPerByte * kUsPerSecond + static_cast<std::uint64_t>(baud) - 1) /
                              static_cast<std::uint64_t>(baud)
                        : 0;
    return Line().Setup(baud, dataBits, parity, stopBits);
}

long CPacedLine::Close(std::uint32_t timeout) {
    Forget();
    return Line().Close(timeout);
}

void CPacedLine::Forget() {
    std::deque<WaitingByte>().swap(m_waiting);
    m_waitingReplies = 0;
    m_inboundEndUs = 0;
    m_leadUs = 0;
    m_lastDueUs = 0;
}

long CPacedLine::Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
                      std::uint32_t timeout) {
    const long result = Line().Read(buffer, size, count, overlapped, timeout);
    if (m_pacing && *count > 0) {
        const std::uint64_t now = m_timer.NowUs();
        // Bytes read while earlier ones would still be arriving line up behind them. Three bytes
        // at 2400 baud, read on an idle line, put the end and the lead 12501 us ahead of now.
        m_inboundEndUs = std::max(m_inboundEndUs, now) + *count * m_byteUs;
        m_leadUs = m_inboundEndUs - now;
    }
    return result;
}

long CPacedLine::Write(const void* data, std::uint32_t size, std::uint32_t* written,
                       void* overlapped, std::uint32_t timeout) {
    // With pacing off, a write still joins a queue that is not empty, or it would overtake older
    // bytes.
    if ((!m_pacing && m_waiting.empty()) || !Line().IsOpen() || size == 0) {
        return Line().Write(data, size, written, overlapped, timeout);
    }
    *written = 0;
    if (m_waitingReplies >= kMaxWaitingReplies) {
        const std::string stamp = FormatTimeStamp(m_clock);
        LogRecord record(RecordKind::kLine, stamp);
        record.line = LineNote::kWaitingFull;
        record.count = static_cast<std::int64_t>(kMaxWaitingReplies);
        m_log.Record(record);
        return 0;
    }
    const std::uint64_t now = m_timer.NowUs();
    std::uint64_t due = m_pacing ? std::max(now + m_leadUs, m_lastDueUs) : 0;
    const auto* bytes = static_cast<const char*>(data);
    for (std::uint32_t i = 0; i < size; ++i) {
        due += m_pacing ? m_byteUs : 0;
        // The mark on the last byte lets SendDue count a reply off once, however many bytes it
        // has.
        m_waiting.push_back({due, bytes[i], i + 1 == size});
    }
    m_lastDueUs = due;
    ++m_waitingReplies;
    *written = size;
    Arm();
    return 0;
}

void CPacedLine::Arm() {
    if (m_waiting.empty() || m_armed) {
        return;
    }
    m_armed = true;
    m_timer.WakeAt(m_waiting.front().dueUs, [this] {
        m_armed = false;
        SendDue();
    });
}

void CPacedLine::SendDue() {
    const std::uint64_t now = m_timer.NowUs();
    std::string due;
    // All bytes already due go out in one write, so a late wake-up catches up at once.
    while (!m_waiting.empty() && m_waiting.front().dueUs <= now) {
        due.push_back(m_waiting.front().byte);
        m_waitingReplies -= m_waiting.front().lastOfReply ? 1 : 0;
        m_waiting.pop_front();
    }
    if (!due.empty()) {
        std::uint32_t written = 0;
        Line().Write(due.data(), static_cast<std::uint32_t>(due.size()), &written, nullptr,
                     kSerialNoTimeout);
    }
    if (m_waiting.empty()) {
        std::deque<WaitingByte>().swap(m_waiting);
    }
    Arm();
}
