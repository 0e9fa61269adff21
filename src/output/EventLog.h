#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineLinks.h"
#include "output/EventJson.h"
#include "output/EventMaker.h"

// The operation log of a station: each record's line goes to its view, and the record to whoever
// reads them (the traffic summary, the tap), to those who follow the stream of events, and to a
// stream made elsewhere (the event file, which makes its events on a thread of its own).
class CEventLog final : public IOperationLog {
public:
    using Sink = std::function<void(std::string_view line)>;
    using Stamper = std::function<EventStamp()>;
    using RecordReader = std::function<void(const LogRecord& record)>;

    CEventLog(IOperationLog& view, Stamper stamp) : m_view(view), m_stamp(std::move(stamp)) {}

    void AppendLog(std::string line) override { m_view.AppendLog(std::move(line)); }
    void ClearLog() override { m_view.ClearLog(); }
    void Record(const LogRecord& record) override;
    // A record that could be made only after what it tells happened, at `stamp`: its event
    // carries that stamp.
    void RecordAt(const LogRecord& record, const EventStamp& stamp);

    // `sink` gets every event from now on; the id takes it away again, also from inside a sink.
    int Follow(Sink sink);
    void Unfollow(int id);
    // `records` gets what every event from now on is made from.
    void Record(IEventRecords& records) { m_records = &records; }
    // Whether anyone takes the events.
    bool Followed() const { return !m_sinks.empty() || m_records != nullptr; }

    // `reader` sees every record from now on, before the view has its line.
    void ReadRecords(RecordReader reader) { m_reader = std::move(reader); }

    // An event that no record stands for.
    void Emit(const CJsonLine& event);
    EventStamp Stamp() const { return m_stamp(); }

private:
    void Dispatch(std::string_view line);
    // The line to the view and the record to those who make events of it.
    void Pass(const LogRecord& record, const EventStamp& stamp);

    IOperationLog& m_view;
    Stamper m_stamp;
    std::vector<std::pair<int, Sink>> m_sinks;
    // The events of those who follow, made here while anyone does.
    CEventMaker m_followed{[this](std::string_view line) { Dispatch(line); }};
    IEventRecords* m_records = nullptr;
    RecordReader m_reader;
    int m_nextId = 0;
    int m_dispatching = 0;
};
