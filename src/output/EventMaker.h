#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/LogRecord.h"
#include "output/EventJson.h"
#include "output/FaultNote.h"

// What a stream of events is made from, in the order it happened: the operation log's records
// with their stamps, and events that no record stands for.
class IEventRecords {
public:
    virtual ~IEventRecords() = default;
    virtual void Record(const LogRecord& record, const EventStamp& stamp) = 0;
    virtual void Event(std::string_view event) = 0;
};

// Turns those records into the events' lines, handed to `out` one by one.
class CEventMaker final : public IEventRecords {
public:
    using Out = std::function<void(std::string_view event)>;

    explicit CEventMaker(Out out) : m_out(std::move(out)) {}

    void Record(const LogRecord& record, const EventStamp& stamp) override;
    void Event(std::string_view event) override { m_out(event); }
    // Forgets the faults that wait for their reply: the stream starts afresh.
    void Reset() { m_replyFaults.clear(); }

private:
    Out m_out;
    // Faults recorded for the reply whose "Send" record comes next.
    std::vector<FaultNote> m_replyFaults;
    // The storage of the last event handed on, reused for the next: no allocation per event.
    std::string m_room;
};
