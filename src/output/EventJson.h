#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/JsonText.h"
#include "engine/records/LogRecord.h"
#include "output/FaultNote.h"

// The text of an event's wall-clock time, held without an allocation: under a flood there are two
// events a query. Texts past 63 bytes are cut there (an ISO time has 29).
class CEventTime {
public:
    CEventTime() = default;
    // Implicit on purpose: a time is given as its text wherever a stamp is written down.
    // cppcheck-suppress noExplicitConstructor
    CEventTime(std::string_view text);
    // cppcheck-suppress noExplicitConstructor
    CEventTime(const char* text) : CEventTime(std::string_view(text)) {}
    // cppcheck-suppress noExplicitConstructor
    CEventTime(const std::string& text) : CEventTime(std::string_view(text)) {}

    std::string_view View() const { return {m_text.data(), m_size}; }
    friend bool operator==(const CEventTime& time, std::string_view text) {
        return time.View() == text;
    }

private:
    static constexpr std::size_t kCapacity = 63;
    std::array<char, kCapacity> m_text{};
    std::uint8_t m_size = 0;
};

// When an event happened: the wall clock as ISO 8601 with milliseconds and the local offset,
// milliseconds since the program started (monotonic), and the tick count.
struct EventStamp {
    CEventTime time;
    std::int64_t ms = 0;
    std::uint64_t tick = 0;
};

// "2026-12-15T23:51:14.123+01:00" for `when` in the local time zone.
CEventTime IsoLocalTime(std::chrono::system_clock::time_point when);

// One JSON object on one line, keys in the order they are added. Texts must be UTF-8; what is not
// becomes U+FFFD, so that a line is always valid JSON.
class CJsonLine {
public:
    // Starts the object with "type" and the stamp's "time", "ms" and "tick". `type` is a name of
    // ours, plain ASCII without quote or backslash. The line is built in `room`, whose storage is
    // reused: a line handed on can come back as the room of the next.
    CJsonLine(std::string_view type, const EventStamp& stamp, std::string room = {});

    // Keys are names of ours, plain ASCII without quote or backslash, and go in as they are.
    CJsonLine& Text(std::string_view key, std::string_view value);
    // `text` as the operation log writes it (EscapeLogLine).
    CJsonLine& LogText(std::string_view key, std::string_view text);
    // Received `bytes` as the operation log writes them; zero bytes, which the log leaves out of
    // what the station sent, are kept where `keepZero`.
    CJsonLine& LogBytes(std::string_view key, std::string_view bytes, bool keepZero);
    CJsonLine& Number(std::string_view key, std::int64_t value);
    CJsonLine& Number(std::string_view key, std::optional<std::int64_t> value);  // none: null
    // `json` is already a JSON value (an object, a list).
    CJsonLine& Raw(std::string_view key, std::string_view json);

    // The object with its closing brace, without a line end.
    std::string Line() const& { return m_text + '}'; }
    std::string Line() && {
        m_text += '}';
        return std::move(m_text);
    }

private:
    void Key(std::string_view key);

    std::string m_text;
};

// The event `record` stands for, or none (an expectation's outcome has an event of its own; of
// the "Line" records only a change of the station's settings is one).
// `replyFaults` carries the faults of a reply from their records to its "Send" record, from one
// call to the next. The event is built in `room` (see CJsonLine).
std::optional<std::string> RecordEvent(const LogRecord& record, const EventStamp& stamp,
                                       std::vector<FaultNote>& replyFaults, std::string room = {});
