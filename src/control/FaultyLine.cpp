#include "control/FaultyLine.h"

#include <algorithm>

#include "engine/TimeStamp.h"

CFaultyLine::CFaultyLine(CSerial& port, IOperationLog& log, const IClock& clock,
                         IRandomSource& random, ILoopTimer& timer)
    : CForwardingLine(port),
      m_log(log),
      m_clock(clock),
      m_random(random),
      m_timer(timer),
      m_alarm(timer, [this] { SendDue(); }) {}

void CFaultyLine::SetFaults(const LineFaults& faults) {
    m_faults = faults;
    if (faults.delayMs == 0 && !m_held.empty()) {
        // Replies held under the old delay still leave in order, behind nothing new.
        SendDue();
    }
}

// 0 and 100 percent are decided without a draw, so they do not advance the random source.
bool CFaultyLine::Chance(std::int32_t percent) {
    if (percent <= 0) {
        return false;
    }
    if (percent >= 100) {
        return true;
    }
    // Comparing products avoids a rounded division: 25 percent holds for draws below a quarter of
    // kRandomMax + 1.
    return m_random.Draw() * 100 < percent * (kRandomMax + 1);
}

void CFaultyLine::Corrupt(std::string& bytes) {
    // An empty reply has no byte to change, and the modulo below would divide by zero.
    if (bytes.empty()) {
        return;
    }
    const auto at = static_cast<std::size_t>(m_random.Draw()) % bytes.size();
    // 1 to 255: the byte always changes.
    const int flip = m_random.Draw() % 255 + 1;
    // The cast to unsigned keeps a byte of 0x80 or above from being sign-extended. For example,
    // 0x41 with flip 1 becomes 0x40.
    bytes[at] = static_cast<char>(static_cast<std::uint8_t>(bytes[at]) ^ flip);
}

bool CFaultyLine::AnyFault() const {
    return m_faults.mute || m_faults.delayMs > 0 || m_faults.dropPercent > 0 ||
           m_faults.corruptPercent > 0 || !m_held.empty();
}

long CFaultyLine::Write(const void* data, std::uint32_t size, std::uint32_t* written,
                        void* overlapped, std::uint32_t timeout) {
    if (!AnyFault() || !Line().IsOpen()) {
        return Line().Write(data, size, written, overlapped, timeout);
    }
    std::string bytes(static_cast<const char*>(data), size);
    *written = 0;
    if (m_faults.mute) {
        LogFault(FaultKind::kMute);
        return 0;
    }
    if (Chance(m_faults.dropPercent)) {
        LogFault(FaultKind::kDrop);
        return 0;
    }
    if (Chance(m_faults.corruptPercent)) {
        Corrupt(bytes);
        LogFault(FaultKind::kCorrupt, bytes);
    }
    if (m_faults.delayMs > 0 || !m_held.empty()) {
        if (m_held.size() >= kMaxHeldReplies) {
            LogFault(FaultKind::kHeldFull, {}, kMaxHeldReplies);
            return 0;
        }
        LogFault(FaultKind::kHeldBack, {}, m_faults.delayMs);
        *written = size;
        Hold(std::move(bytes));
        return 0;
    }
    return Line().Write(bytes.data(), size, written, overlapped, timeout);
}

void CFaultyLine::Hold(std::string bytes) {
    const std::uint64_t now = m_timer.NowMs();
    // A reply is never due before the one ahead of it, even if the delay was shortened. With one
    // due at 1500, a reply held at 1050 with 100 ms waits until 1500, not 1150.
    const std::uint64_t due = std::max(now + static_cast<std::uint64_t>(m_faults.delayMs),
                                       m_held.empty() ? std::uint64_t{0} : m_held.back().dueMs);
    m_held.push_back({due, std::move(bytes)});
    Arm();
}

void CFaultyLine::Arm() {
    if (m_held.empty()) {
        return;
    }
    m_alarm.ArmAt(m_held.front().dueMs);
}

void CFaultyLine::SendDue() {
    const std::uint64_t now = m_timer.NowMs();
    while (!m_held.empty() && (m_held.front().dueMs <= now || m_faults.delayMs == 0)) {
        const HeldReply reply = std::move(m_held.front());
        m_held.pop_front();
        std::uint32_t written = 0;
        Line().Write(reply.bytes.data(), static_cast<std::uint32_t>(reply.bytes.size()), &written,
                     nullptr, kSerialNoTimeout);
        LogFault(FaultKind::kHeldSent, reply.bytes, written);
    }
    if (m_held.empty()) {
        DropHeldReplies();  // none is left: this gives the memory of a long queue back
    }
    Arm();
}

std::uint32_t CFaultyLine::SendNoise(std::int32_t count) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>(m_random.Draw() & 0xFF));
    }
    std::uint32_t written = 0;
    Line().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written, nullptr,
                 kSerialNoTimeout);
    LogFault(FaultKind::kNoise, {}, written, count);
    return written;
}

void CFaultyLine::LogFault(FaultKind fault, std::string_view bytes, std::int64_t count,
                           std::int64_t asked) {
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kFault, stamp, bytes);
    record.fault = fault;
    record.count = count;
    record.asked = asked;
    m_log.Record(record);
}

long CFaultyLine::Close(std::uint32_t timeout) {
    DropHeldReplies();
    return Line().Close(timeout);
}
