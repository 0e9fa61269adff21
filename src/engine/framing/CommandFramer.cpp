#include "engine/framing/CommandFramer.h"

#include <algorithm>

#include "engine/framing/CommandAlphabet.h"

CommandSpan CCommandFramer::NextCommand(const CCommandAlphabet& alphabet) {
    const std::int32_t n = m_queue.Size();
    if (n < 2) {
        return {};
    }
    if (&alphabet != m_letterFreeAlphabet) {
        m_letterFree = 0;
        m_letterFreeAlphabet = &alphabet;
    }

    // The front of the queue only grew since the last scan: the earliest letter and the bytes
    // already searched for its CR are unchanged.
    const bool resume = HintHolds(alphabet);
    std::int32_t first = -1;
    if (resume && m_hint.first >= 0) {
        first = m_hint.first;
    } else {
        for (std::int32_t i = m_letterFree; i < n; ++i) {
            if (alphabet.Contains(m_queue[i])) {
                first = i;
                break;
            }
        }
    }
    if (first < 0) {
        return {SpanKind::kNoLetter};
    }
    std::int32_t last = -1;
    if (resume && m_hint.last >= 0) {
        last = m_hint.last;
    } else {
        const std::int32_t from = resume ? std::max(first + 1, m_hint.scannedTo) : first + 1;
        for (std::int32_t k = from; k < n; ++k) {
            if (m_queue[k] == kCR) {
                last = k;
                break;
            }
        }
    }
    if (last < 0) {
        m_hint = {true, &alphabet, first, -1, n};
        return {};
    }
    return {SpanKind::kCommand, first, last};
}

std::optional<LoadLine> CCommandFramer::FindLoadLine(std::int32_t first, std::int32_t last) {
    // Only the P3 "X" has a load line.
    const bool resume = HintHolds(kP3Alphabet) && m_hint.first == first && m_hint.last == last;
    std::optional<LoadLine> line = ::FindLoadLine(m_queue, last, resume ? m_hint.scannedTo : 0);
    if (!line) {
        m_hint = {true, &kP3Alphabet, first, last, m_queue.Size()};
    }
    return line;
}

void CCommandFramer::Consume(std::int32_t first, std::int32_t last) {
    if (first == 0) {
        m_queue.EraseFront(last + 1);
    } else {
        m_queue.Erase(first, last);
    }
    m_hint.valid = false;
    m_letterFree = first;
}

std::int32_t CCommandFramer::Overflow() const {
    return std::max(0, m_queue.Size() - kRxQueueLimit);
}

// Keeps what the last scan learnt across a drop from the front, so a full queue fed byte by byte
// is not searched from its start again for every byte.
void CCommandFramer::DropFront(std::int32_t count) {
    m_queue.EraseFront(count);
    m_letterFree = std::max(0, m_letterFree - count);
    ScanHint& hint = m_hint;
    if (!hint.valid) {
        return;
    }
    if (hint.first >= count) {
        hint.first -= count;
        hint.last = hint.last >= 0 ? hint.last - count : -1;
        hint.scannedTo -= count;
    } else if (hint.last < 0) {
        // The letter went, but what followed it up to scannedTo held no CR.
        hint.first = -1;
        hint.scannedTo = std::max(0, hint.scannedTo - count);
    } else {
        hint.valid = false;
    }
}

void CCommandFramer::Clear() {
    m_queue.Clear();
    m_hint.valid = false;
    m_letterFree = 0;
}
