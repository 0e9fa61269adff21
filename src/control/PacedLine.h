#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "control/ForwardingLine.h"
#include "engine/EngineLinks.h"

// A steady clock in microseconds and one wake-up at a time on the owner's event loop.
class IWireTimer {
public:
    virtual ~IWireTimer() = default;
    virtual std::uint64_t NowUs() const = 0;
    // Runs `task` once, no earlier than `dueUs`; replaces a wake-up set before.
    virtual void WakeAt(std::uint64_t dueUs, std::function<void()> task) = 0;
};

// The port with replies at the pace of the ergometer's wire: a byte takes 10 bits at the line's
// speed. Each byte of a reply reaches the station when its last bit would have: the first one
// byte time after the station's bytes read so far would have arrived, counted from when they were
// read, and each further one a byte time after the one before. A reply written later than the
// bytes it answers (held back by a fault) keeps that distance from the time it is written, so a
// delay adds to the pace. Order is kept; what waits is bounded as held replies are.
class CPacedLine final : public CForwardingLine {
public:
    // Replies waiting for the wire at once; past this, a reply is dropped (and logged so).
    static constexpr std::size_t kMaxWaitingReplies = 4096;

    CPacedLine(CSerial& port, IOperationLog& log, const IClock& clock, IWireTimer& timer);

    void SetPacing(bool pacing);
    bool Pacing() const { return m_pacing; }

    long Open(std::int32_t port, SerialNotify notify) override;
    long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
               std::int32_t stopBits) override;
    long Close(std::uint32_t timeout) override;
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
              std::uint32_t timeout) override;
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
               std::uint32_t timeout) override;

private:
    struct WaitingByte {
        std::uint64_t dueUs;
        char byte;
        bool lastOfReply;
    };

    void Arm();
    void SendDue();
    void Forget();

    IOperationLog& m_log;
    const IClock& m_clock;
    IWireTimer& m_timer;
    bool m_pacing = false;
    std::uint64_t m_byteUs = 0;  // one byte's time on the wire: 10 bits at the line's speed
    // When the station's bytes read so far would have arrived, and how far that lay behind the
    // last read.
    std::uint64_t m_inboundEndUs = 0;
    std::uint64_t m_leadUs = 0;
    std::deque<WaitingByte> m_waiting;
    std::size_t m_waitingReplies = 0;
    std::uint64_t m_lastDueUs = 0;  // of the last byte taken
    bool m_armed = false;
};
