#pragma once

// Plain stand-ins for everything the engine reaches outside itself, shared by the tests, the
// fuzzers and the benchmarks.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineLinks.h"
#include "engine/RandomSource.h"
#include "engine/Simulator.h"
#include "support/FakeSerial.h"

class CountingLog final : public IOperationLog {
public:
    void AppendLog(std::string line) override {
        ++lines;
        bytes += line.size();
    }
    void ClearLog() override {}
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
};

// Keeps every line, also across a clearing, to compare whole runs.
class RecordingLog final : public IOperationLog {
public:
    void AppendLog(std::string line) override { lines.push_back(std::move(line)); }
    void ClearLog() override {}
    std::vector<std::string> lines;
};

// Holds what the operation log shows: opening a port empties it.
class CapturingLog final : public IOperationLog {
public:
    void AppendLog(std::string line) override { lines.push_back(std::move(line)); }
    void ClearLog() override { lines.clear(); }
    std::vector<std::string> lines;
};

// Says the time it is set to.
class FixedClock final : public IClock {
public:
    TimeOfDay LocalTime() const override { return now; }
    TimeOfDay now{12, 0, 5};
};

class SilentBeeper final : public IBeeper {
public:
    void Beep(std::uint32_t, std::uint32_t) override {}
};

class RecordingBeeper final : public IBeeper {
public:
    struct Tone {
        std::uint32_t hz;
        std::uint32_t ms;
        bool operator==(const Tone&) const = default;
    };
    void Beep(std::uint32_t hz, std::uint32_t ms) override { tones.push_back({hz, ms}); }
    std::vector<Tone> tones;
};

// Yields the draws a test chose, then the LCG's.
class ScriptedRandom final : public IRandomSource {
public:
    int Draw() override {
        ++drawn;
        if (!script.empty()) {
            const int r = script.front();
            script.pop_front();
            return r;
        }
        return fallback.Draw();
    }
    std::deque<int> script;
    CLcgRandom fallback;
    int drawn = 0;
};

// Holds posted clicks until the caller runs them, as an event loop would after the current event.
class QueuedClicks final : public IClickPoster {
public:
    void PostMeasureClick() override { ++pending; }
    int pending = 0;
};

// A whole engine with its stand-ins.
struct EngineRig {
    FakeSerial port;
    CountingLog log;
    FixedClock clock;
    SilentBeeper beeper;
    QueuedClicks clicks;
    CLcgRandom random;
    CSimulator engine{EngineLinks{port, log, clock, beeper, clicks, random}};

    void Feed(const std::uint8_t* data, std::size_t size) {
        port.incoming.insert(port.incoming.end(), data, data + size);
        engine.OnSerialEvent(kSerialEventRxChar);
    }
    void Feed(const std::string& bytes) {
        Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    void RunClicks() {
        for (; clicks.pending > 0; --clicks.pending) {
            engine.OnBnClickedMeasureBp();
        }
    }
};
