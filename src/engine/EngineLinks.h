#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/records/LogRecord.h"

class CSerial;
class IRandomSource;

// The operation log: one line of UTF-8 text at a time, appended at the end; emptied only when a
// port is opened. Events come as records; a log that only shows text takes each one's line.
class IOperationLog {
public:
    virtual ~IOperationLog() = default;
    // A line that stands for no event.
    virtual void AppendLog(std::string line) = 0;
    virtual void ClearLog() = 0;
    virtual void Record(const LogRecord& record);
    // Whether the "Send" record of each reply belongs in it; not in the log of a simulator whose
    // replies reach no station, and then the record is not made.
    virtual bool TakesReplyLines() const { return true; }
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual TimeOfDay LocalTime() const = 0;
};

// Plays a tone; must return at once (no reply may wait behind a tone).
class IBeeper {
public:
    virtual ~IBeeper() = default;
    virtual void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;
};

// Presses the measurement button later, after the event being handled has finished.
class IClickPoster {
public:
    virtual ~IClickPoster() = default;
    virtual void PostMeasureClick() = 0;
};

// Hears of every command taken from the station, once it has been answered.
class ICommandWatch {
public:
    virtual ~ICommandWatch() = default;
    // `argument` is the number the dialect reads behind the letter (P10 "W", "A", "L"; the load
    // line of a P3 "X"), none for a command that carries none.
    virtual void CommandTaken(char letter, std::optional<std::int32_t> argument) = 0;
};

// Everything the engine reaches outside itself, passed in by its owner.
struct EngineLinks {
    CSerial& serial;
    IOperationLog& log;
    const IClock& clock;
    IBeeper& beeper;
    IClickPoster& clicks;
    IRandomSource& random;
};
