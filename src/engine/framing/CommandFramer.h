#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/framing/CommandAlphabet.h"
#include "engine/framing/LoadLine.h"
#include "engine/framing/ReceiveQueue.h"

// The queue never holds more than this after a notification has been handled; what overflows is
// logged as received and dropped from the front, once the complete commands have been handled.
inline constexpr std::int32_t kRxQueueLimit = 16384;

enum class SpanKind {
    kWait,      // fewer than two bytes, or a letter whose CR has not arrived
    kNoLetter,  // two or more bytes and none of them a letter of the alphabet
    kCommand,   // `first` is the earliest letter, `last` the first CR behind it
};

struct CommandSpan {
    SpanKind kind = SpanKind::kWait;
    std::int32_t first = -1;
    std::int32_t last = -1;
};

// The receive queue together with what earlier scans learnt about it, so that a command arriving
// byte by byte is not searched from the queue's front again for every byte. Every change of the
// queue other than appending goes through here and keeps that knowledge true or drops it.
class CCommandFramer {
public:
    void Append(const std::uint8_t* data, std::size_t count) { m_queue.Append(data, count); }
    std::uint8_t operator[](std::int32_t index) const { return m_queue[index]; }
    std::int32_t Size() const { return m_queue.Size(); }
    bool Empty() const { return m_queue.Empty(); }
    const CReceiveQueue& Bytes() const { return m_queue; }

    // The next command of `alphabet`.
    CommandSpan NextCommand(const CCommandAlphabet& alphabet);

    // The load line of the P3 "X" at first..last; an earlier search of the same bytes is resumed.
    std::optional<LoadLine> FindLoadLine(std::int32_t first, std::int32_t last);

    // Removes a handled command, the letter at `first` through the CR at `last`. Bytes ahead of
    // the letter stay at the front; once no letter is left they are logged and dropped as one.
    void Consume(std::int32_t first, std::int32_t last);

    // How many bytes at the front are beyond the queue's bound.
    std::int32_t Overflow() const;
    void DropFront(std::int32_t count);

    // Removes everything and gives the storage back.
    void Clear();

private:
    CReceiveQueue m_queue;

    // An incomplete command at the queue's front, valid for the dialect it was found in.
    struct ScanHint {
        bool valid = false;
        const CCommandAlphabet* alphabet = nullptr;
        std::int32_t first = -1;  // the earliest letter, -1 when it must be searched again
        std::int32_t last = -1;   // the CR behind `first`, -1 while none has been seen
        // Behind `first` (or anywhere, when `first` is -1) no CR lies below this index; for an
        // "X" waiting for its load line, no value end does.
        std::int32_t scannedTo = 0;
    };
    ScanHint m_hint;

    // No letter of `m_letterFreeAlphabet` lies below this index: bytes ahead of a
    // handled command stay where they were (stations that end commands with CR LF leave one
    // such byte per command).
    std::int32_t m_letterFree = 0;
    const CCommandAlphabet* m_letterFreeAlphabet = nullptr;

    bool HintHolds(const CCommandAlphabet& alphabet) const {
        return m_hint.valid && m_hint.alphabet == &alphabet;
    }
};
