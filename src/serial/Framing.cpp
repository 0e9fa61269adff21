// Receiving, framing and the "Recv" line of the engine.
#include <algorithm>
#include <array>

#include "model/ErgoModels.h"
#include "model/Simulator.h"
#include "serial/CommandAlphabet.h"
#include "serial/RecvText.h"
#include "serial/Serial.h"

namespace {
constexpr std::uint32_t kReadBufferSize = 256;
}  // namespace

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
        count = std::min(count, kReadBufferSize);
        m_rxQueue.Append(buffer.data(), count);
        total += count;
    }
    if (total == 0) {
        return 0;
    }
    ScanCommands();
    DropOverflow();
    return total;
}

bool CSimulator::HintHolds(bool p3) const {
    return m_scanHint.valid && m_scanHint.p3 == p3 && m_scanHint.edits == m_rxQueue.Edits();
}

void CSimulator::ScanCommands() {
    std::int32_t n = m_rxQueue.Size();
    if (n <= 1) {
        return;
    }
    // Bytes ahead of a handled command stay where they were and hold no letter, so the search
    // for the next letter starts behind them (stations that end commands with CR LF leave one
    // such byte per command).
    std::int32_t letterFree = 0;
    bool letterFreeP3 = m_nModel >= kFirstP3Model;
    for (;;) {
        const bool p3 = m_nModel >= kFirstP3Model;
        const CCommandAlphabet& alphabet = p3 ? kP3Alphabet : kP10Alphabet;
        if (p3 != letterFreeP3) {
            letterFree = 0;
            letterFreeP3 = p3;
        }

        // The front of the queue only grew since the last scan: the earliest letter and the
        // bytes already searched for its CR are unchanged.
        const bool resume = HintHolds(p3);
        std::int32_t first = -1;
        if (resume && m_scanHint.first >= 0) {
            first = m_scanHint.first;
        } else {
            for (std::int32_t i = letterFree; i < n; ++i) {
                if (alphabet.Contains(m_rxQueue[i])) {
                    first = i;
                    break;
                }
            }
        }
        if (first < 0) {
            LogReceived(-1, -1);
            m_rxQueue.Clear();
            return;
        }
        std::int32_t last = -1;
        if (resume && m_scanHint.last >= 0) {
            last = m_scanHint.last;
        } else {
            const std::int32_t from =
                resume ? std::max(first + 1, m_scanHint.scannedTo) : first + 1;
            for (std::int32_t k = from; k < n; ++k) {
                if (m_rxQueue[k] == kCR) {
                    last = k;
                    break;
                }
            }
        }
        if (last < 0) {
            m_scanHint = {true, p3, m_rxQueue.Edits(), first, -1, n};
            return;
        }
        if (p3) {
            if (!HandleP3Command(first, last)) {
                return;
            }
        } else {
            HandleP10Command(first, last);
        }
        m_scanHint.valid = false;
        letterFree = first;
        n = m_rxQueue.Size();
        if (n < 2) {
            return;
        }
    }
}

void CSimulator::RemoveCommand(std::int32_t first, std::int32_t last) {
    // Bytes ahead of the letter stay at the front; once no letter is left they are logged and
    // dropped as one line.
    if (first == 0) {
        m_rxQueue.EraseFront(last + 1);
    } else {
        m_rxQueue.Erase(first, last);
    }
}

void CSimulator::DropOverflow() {
    const std::int32_t excess = m_rxQueue.Size() - kRxQueueLimit;
    if (excess <= 0) {
        return;
    }
    const std::string prefix = TimeStamp() + " - Recv: ";
    AppendRecvLines(m_links.log, prefix, m_rxQueue, 0, excess - 1);
    const bool hinted = m_scanHint.valid && m_scanHint.edits == m_rxQueue.Edits();
    m_rxQueue.EraseFront(excess);
    if (hinted) {
        ShiftScanHint(excess);
    }
}

// Keeps what the last scan learnt across a drop from the front, so a full queue fed byte by byte
// is not searched from its start again for every byte.
void CSimulator::ShiftScanHint(std::int32_t dropped) {
    ScanHint& hint = m_scanHint;
    if (hint.first >= dropped) {
        hint.first -= dropped;
        hint.last = hint.last >= 0 ? hint.last - dropped : -1;
        hint.scannedTo -= dropped;
    } else if (hint.last < 0) {
        // The letter went, but what followed it up to scannedTo held no CR.
        hint.first = -1;
        hint.scannedTo = std::max(0, hint.scannedTo - dropped);
    } else {
        hint.valid = false;
    }
    hint.edits = m_rxQueue.Edits();
}

void CSimulator::LogReceived(std::int32_t first, std::int32_t last) {
    const std::string prefix = TimeStamp() + " - Recv: ";
    if (first < 0 || last <= first) {
        first = 0;
        last = m_rxQueue.Size() - 1;
    }
    AppendRecvLines(m_links.log, prefix, m_rxQueue, first, last);
}
