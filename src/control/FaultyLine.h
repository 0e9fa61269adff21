#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control/ForwardingLine.h"
#include "control/LoopTimer.h"
#include "control/PendingAlarm.h"
#include "engine/EngineLinks.h"
#include "engine/RandomSource.h"

struct LineFaults {
    bool mute = false;
    std::int32_t delayMs = 0;
    std::int32_t dropPercent = 0;
    std::int32_t corruptPercent = 0;
    bool operator==(const LineFaults&) const = default;
};

// The port as the engine sees it while faults may be set: replies can be held back, lost or
// changed on their way to the station, and each such reply gets a "Fault" record in the operation
// log ahead of its "Send" record. With no fault set every call goes straight to the port.
// Randomness comes from a source of its own, so the simulator's draws are never disturbed.
class CFaultyLine final : public CForwardingLine {
public:
    // Replies held back at once; past this, a reply is dropped (and logged so), so that a station
    // that asks without pause under a long delay cannot make memory grow without end.
    static constexpr std::size_t kMaxHeldReplies = 4096;

    CFaultyLine(CSerial& port, IOperationLog& log, const IClock& clock, IRandomSource& random,
                ILoopTimer& timer);

    void SetFaults(const LineFaults& faults);
    const LineFaults& Faults() const { return m_faults; }
    // A fault is set or a reply is still held back: what is written now may be logged as a fault
    // and need not reach the station as it is.
    bool AnyFault() const;
    // Sends `count` random bytes to the station at once, past every fault; returns how many of
    // them the port took.
    std::uint32_t SendNoise(std::int32_t count);
    // The line went down: replies still held back are lost with it.
    void DropHeldReplies() { std::deque<HeldReply>().swap(m_held); }

    long Close(std::uint32_t timeout) override;
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
               std::uint32_t timeout) override;

private:
    struct HeldReply {
        std::uint64_t dueMs;
        std::string bytes;
    };

    bool Chance(std::int32_t percent);
    void Corrupt(std::string& bytes);
    void Hold(std::string bytes);
    // Sets the timer for the earliest held reply, unless it is already set for that time or before.
    void Arm();
    void SendDue();
    void LogFault(FaultKind fault, std::string_view bytes = {}, std::int64_t count = 0,
                  std::int64_t asked = 0);

    IOperationLog& m_log;
    const IClock& m_clock;
    IRandomSource& m_random;
    ILoopTimer& m_timer;
    LineFaults m_faults;
    // Delayed replies in the order they were written; a later one never overtakes an earlier.
    std::deque<HeldReply> m_held;
    // Runs SendDue for the earliest held reply.
    CPendingAlarm m_alarm;
};
