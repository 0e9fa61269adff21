// Receiving, framing and the "Recv" line of the engine.
#include <algorithm>
#include <array>

#include "engine/ErgoModels.h"
#include "engine/Serial.h"
#include "engine/Simulator.h"
#include "engine/dialects/Dialect.h"
#include "engine/framing/RecvText.h"

namespace {
constexpr std::uint32_t kReadBufferSize = 256;

constexpr Dialect kP10{kP10Alphabet, &CSimulator::HandleP10Command};
constexpr Dialect kP3{kP3Alphabet, &CSimulator::HandleP3Command};
}  // namespace

const Dialect& DialectFor(DialectId id) { return id == DialectId::kP3 ? kP3 : kP10; }

// Only the receive bit leads to reading. Another event with bits in its low word just has the
// port's error state cleared, and a word of 0 does nothing.
std::uint32_t CSimulator::OnSerialEvent(std::uint32_t eventWord) {
    if ((eventWord & kSerialEventRxChar) == 0) {
        if ((eventWord & 0xFFFFu) != 0) {
            m_links.serial.ClearAllError();
        }
        return 0;
    }
    std::array<std::uint8_t, kReadBufferSize> buffer{};
    std::uint32_t total = 0;
    std::uint32_t count = 0;
    // A station that writes without pause would keep this loop going for ever and starve the
    // tick and the operator; the port notifies again while bytes wait.
    while (total < kReadLimitPerEvent) {
        m_links.serial.Read(buffer.data(), kReadBufferSize, &count, nullptr, kSerialNoTimeout);
        if (count == 0) {
            break;
        }
        // Append must never be told of more bytes than the buffer holds.
        count = std::min(count, kReadBufferSize);
        m_rxQueue.Append(buffer.data(), count);
        total += count;
    }
    if (total == 0) {
        return 0;
    }
    // Commands are framed before the overflow is measured, so bytes that a finished command takes
    // out of the queue do not count towards it.
    ScanCommands();
    DropOverflow();
    return total;
}

void CSimulator::ScanCommands() {
    const Dialect& dialect = DialectFor(DialectOfModel(m_nModel));
    for (;;) {
        const CommandSpan span = m_rxQueue.NextCommand(dialect.alphabet);
        if (span.kind == SpanKind::kWait) {
            return;
        }
        if (span.kind == SpanKind::kNoLetter) {
            LogReceived(TimeStamp(), -1, -1);
            m_rxQueue.Clear();
            return;
        }
        if (!(this->*dialect.handle)(span.first, span.last)) {
            return;
        }
    }
}

void CSimulator::DropOverflow() {
    const std::int32_t excess = m_rxQueue.Overflow();
    if (excess == 0) {
        return;
    }
    const std::string stamp = TimeStamp();
    LogRecord record{RecordKind::kRecv, stamp};
    RecordRecvLines(m_links.log, record, m_rxQueue.Bytes(), 0, excess - 1, m_recvBytes);
    m_rxQueue.DropFront(excess);
}

void CSimulator::LogReceived(const std::string& stamp, std::int32_t first, std::int32_t last,
                             std::optional<std::int32_t> argument) {
    m_received.stamp = stamp;
    if (first < 0 || last <= first) {
        first = 0;
        last = m_rxQueue.Size() - 1;
        m_received.letter.reset();
        m_received.argument.reset();
    } else {
        m_received.letter = static_cast<char>(m_rxQueue[first]);
        m_received.argument = argument;
    }
    RecordRecvLines(m_links.log, m_received, m_rxQueue.Bytes(), first, last, m_recvBytes);
}
