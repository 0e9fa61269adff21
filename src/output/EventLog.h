#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineLinks.h"
#include "output/EventJson.h"
#include "output/EventMaker.h"

// The operation log of a station, passed on to its view unchanged, that also turns each line
// standing for an event into that event for whoever follows the stream, and records the lines for
// a stream made elsewhere (the event file, which makes its events on a thread of its own).
class CEventLog final : public IOperationLog {
public:
    using Sink = std::function<void(std::string_view line)>;
    using Stamper = std::function<EventStamp()>;
    using LineReader = std::function<void(std::string_view line)>;
    using SourceTeller = std::function<EventSource()>;

    // `source` tells where the command of a "Ctrl" line came from.
    CEventLog(IOperationLog& view, Stamper stamp, SourceTeller source)
        : m_view(view), m_stamp(std::move(stamp)), m_source(std::move(source)) {}

    void AppendLog(std::string line) override;
    void ClearLog() override { m_view.ClearLog(); }
    // A line that could be logged only after what it tells happened, at `stamp`: its event
    // carries that stamp.
    void AppendLogAt(std::string line, const EventStamp& stamp);

    // `sink` gets every event from now on; the id takes it away again, also from inside a sink.
    int Follow(Sink sink);
    void Unfollow(int id);
    // `records` gets what every event from now on is made from.
    void Record(IEventRecords& records) { m_records = &records; }
    // Whether anyone takes the events.
    bool Followed() const { return !m_sinks.empty() || m_records != nullptr; }

    // `reader` sees every line from now on, before the view does.
    void ReadLines(LineReader reader) { m_reader = std::move(reader); }

    // An event that no log line stands for.
    void Emit(const CJsonLine& event);
    // The events held back for the reply of a P3 "X" go out; call once the received bytes are
    // handled (an "X" still waiting for its load line then has no argument).
    void ReleaseHeld();
    EventStamp Stamp() const { return m_stamp(); }

private:
    void Dispatch(std::string_view line);
    EventSource SourceOf(std::string_view line) const;

    IOperationLog& m_view;
    Stamper m_stamp;
    SourceTeller m_source;
    std::vector<std::pair<int, Sink>> m_sinks;
    // The events of those who follow, made here while anyone does.
    CEventMaker m_followed{[this](std::string_view line) { Dispatch(line); }};
    IEventRecords* m_records = nullptr;
    LineReader m_reader;
    int m_nextId = 0;
    int m_dispatching = 0;
    // The stamp of the line being appended, when it is not now.
    std::optional<EventStamp> m_stampAt;
};
