#pragma once

// Plain stand-ins for everything the engine reaches outside itself, for fuzzing and benchmarks.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "model/EngineLinks.h"
#include "model/RandomSource.h"
#include "model/Simulator.h"
#include "serial/Serial.h"

// An always-open port fed by the caller; each write is kept as one reply.
class ScriptedPort final : public CSerial {
public:
    long Open(std::int32_t, SerialNotify) override { return 0; }
    long Setup(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    long Configure(std::uint32_t) override { return 0; }
    long Activate() override { return 0; }
    long Close(std::uint32_t) override { return 0; }
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void*,
              std::uint32_t) override {
        std::uint32_t n = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (n < size && !incoming.empty()) {
            out[n++] = incoming.front();
            incoming.pop_front();
        }
        *count = n;
        return 0;
    }
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void*,
               std::uint32_t) override {
        if (keepReplies) {
            replies.emplace_back(static_cast<const char*>(data), size);
        }
        repliedBytes += size;
        *written = size;
        return 0;
    }
    std::uint32_t ClearAllError() override { return 0; }
    bool IsOpen() const override { return true; }

    std::deque<std::uint8_t> incoming;
    std::vector<std::string> replies;
    bool keepReplies = true;
    std::uint64_t repliedBytes = 0;
};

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

class NoonClock final : public IClock {
public:
    TimeOfDay LocalTime() const override { return {12, 0, 0}; }
};

class SilentBeeper final : public IBeeper {
public:
    void Beep(std::uint32_t, std::uint32_t) override {}
};

class CountedClicks final : public IClickPoster {
public:
    void PostMeasureClick() override { ++pending; }
    int pending = 0;
};

// A whole engine with its stand-ins.
struct EngineRig {
    ScriptedPort port;
    CountingLog log;
    NoonClock clock;
    SilentBeeper beeper;
    CountedClicks clicks;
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
