#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "model/RandomSource.h"
#include "model/Simulator.h"
#include "serial/Serial.h"

// A port whose incoming bytes the test queues and whose writes it records. The opening
// operations are recorded in `calls`; `Open` succeeds for a number of 1 or more unless
// `refuseOpen`, and `Close` fails while `refuseClose`.
class FakeSerial final : public CSerial {
public:
    long Open(std::int32_t port, SerialNotify notify) override {
        calls.push_back("Open " + std::to_string(port));
        open = port >= 1 && !refuseOpen;
        this->notify = std::move(notify);
        return open ? 0 : -1;
    }
    long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
               std::int32_t stopBits) override {
        calls.push_back("Setup " + std::to_string(baud) + " " + std::to_string(dataBits) + " " +
                        std::to_string(parity) + " " + std::to_string(stopBits));
        return 0;
    }
    long Configure(std::uint32_t handshake) override {
        calls.push_back("Configure " + std::to_string(handshake));
        return 0;
    }
    long Activate() override {
        calls.push_back("Activate");
        return 0;
    }
    long Close(std::uint32_t) override {
        calls.push_back("Close");
        open = open && refuseClose;
        return open ? -1 : 0;
    }
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void*,
              std::uint32_t) override {
        std::uint32_t n = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (n < size && !incoming.empty()) {
            out[n++] = incoming.front();
            incoming.pop_front();
        }
        *count = n;
        ++reads;
        return 0;
    }
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void*,
               std::uint32_t) override {
        if (failWrites) {
            return -1;
        }
        sent.append(static_cast<const char*>(data), size);
        *written = size;
        return 0;
    }
    std::uint32_t ClearAllError() override {
        calls.push_back("ClearAllError");
        ++clearedErrors;
        return 0;
    }
    bool IsOpen() const override { return open; }

    bool open = true;
    bool refuseOpen = false;
    bool refuseClose = false;
    std::vector<std::string> calls;
    SerialNotify notify;
    std::deque<std::uint8_t> incoming;
    std::string sent;
    bool failWrites = false;
    int clearedErrors = 0;
    int reads = 0;
};

class CapturingLog final : public IOperationLog {
public:
    void AppendLog(std::string line) override { lines.push_back(std::move(line)); }
    void ClearLog() override { lines.clear(); }
    std::vector<std::string> lines;
};

class FixedClock final : public IClock {
public:
    TimeOfDay LocalTime() const override { return now; }
    TimeOfDay now{12, 0, 5};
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

// Holds posted clicks until the test runs them, as an event loop would after the current event.
class QueuedClicks final : public IClickPoster {
public:
    void PostMeasureClick() override { ++pending; }
    int pending = 0;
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

// The engine with fakes around it, a fixed clock at 12:00:05, and helpers to talk to it.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() { g_nTick = 0; }

    void Receive(const std::string& bytes) {
        serial.incoming.insert(serial.incoming.end(), bytes.begin(), bytes.end());
        engine.OnSerialEvent(kSerialEventRxChar);
    }
    // Runs the clicks the commands posted, as the event loop would next.
    void RunPostedClicks() {
        while (clicks.pending > 0) {
            --clicks.pending;
            engine.OnBnClickedMeasureBp();
        }
    }
    std::string TakeSent() { return std::exchange(serial.sent, {}); }
    std::vector<std::string> TakeLines() { return std::exchange(log.lines, {}); }
    std::string QueueText() const {
        std::string text;
        for (std::int32_t i = 0; i < engine.m_rxQueue.Size(); ++i) {
            text.push_back(static_cast<char>(engine.m_rxQueue[i]));
        }
        return text;
    }

    FakeSerial serial;
    CapturingLog log;
    FixedClock clock;
    RecordingBeeper beeper;
    QueuedClicks clicks;
    ScriptedRandom random;
    CSimulator engine{EngineLinks{serial, log, clock, beeper, clicks, random}};
};

inline std::string Recv(const std::string& bytes) { return "12:00:05 - Recv: " + bytes; }
inline std::string Send(const std::string& reply) {
    return "12:00:05 - Send: " + reply + "(" + std::to_string(reply.size()) + " bytes)";
}
