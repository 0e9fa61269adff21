#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/EventJson.h"
#include "output/FaultNote.h"

// What a stream of events is made from, in the order it happened: the operation log's lines with
// their stamps, events that no line stands for, and the moments when the received bytes have been
// handled.
class IEventRecords {
public:
    virtual ~IEventRecords() = default;
    // `source` is that of a "Ctrl" line's command, else empty.
    virtual void Line(std::string_view line, const EventStamp& stamp,
                      const EventSource& source) = 0;
    virtual void Event(std::string_view event) = 0;
    // The events held back for the reply of a P3 "X" go out (an "X" still waiting for its load
    // line then has no argument).
    virtual void ReleaseHeld() = 0;
};

// Turns those records into the events' lines, handed to `out` one by one. The "Recv" line of a
// P3 "X" waits for the "Send" line behind it, which tells the value of its load line; the events
// after it wait with it, to keep their order.
class CEventMaker final : public IEventRecords {
public:
    using Out = std::function<void(std::string_view event)>;

    explicit CEventMaker(Out out) : m_out(std::move(out)) {}

    void Line(std::string_view line, const EventStamp& stamp, const EventSource& source) override;
    void Event(std::string_view event) override;
    void ReleaseHeld() override;
    // Forgets what waits: the stream starts afresh.
    void Reset();

private:
    void Hand(std::string event);
    // The held "X" goes out as `recv`, then the events behind it.
    void Release(const std::optional<std::string>& recv);

    Out m_out;
    // Faults logged for the reply whose "Send" line comes next.
    std::vector<FaultNote> m_replyFaults;
    struct HeldLoad {
        std::string recvLine;
        EventStamp stamp;
        std::vector<std::string> behind;
    };
    std::optional<HeldLoad> m_heldLoad;
    // The storage of the last event handed on, reused for the next: no allocation per event.
    std::string m_room;
};
