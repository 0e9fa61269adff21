/*
 * Gives engine tests a simulator whose port, log, clock, beeper, clicks and random source are all
 * fakes. A test feeds bytes in with Receive, then takes the replies and log lines out, which also
 * empties them for the next check.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/RandomSource.h"
#include "engine/Simulator.h"
#include "support/EngineFakes.h"

// The engine with fakes around it, a fixed clock at 12:00:05, and helpers to talk to it.
class EngineTest : public ::testing::Test {
protected:
    // The tick count is a global and would otherwise carry over from the test before.
    EngineTest() { g_nTick = 0; }

    void Receive(const std::string& bytes) {
        // The bytes must be waiting before the event makes the engine read.
        serial.incoming.insert(serial.incoming.end(), bytes.begin(), bytes.end());
        engine.OnSerialEvent(kSerialEventRxChar);
    }
    // Runs the clicks the commands posted, as the event loop would next.
    void RunPostedClicks() {
        while (clicks.pending > 0) {
            // Counted down first, so a click posted by the handler is also run.
            --clicks.pending;
            engine.OnBnClickedMeasureBp();
        }
    }
    std::string TakeSent() {
        std::string sent = serial.Sent();
        serial.replies.clear();
        return sent;
    }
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
    // Declared last because it is built from the fakes above.
    CSimulator engine{EngineLinks{serial, log, clock, beeper, clicks, random}};
};

inline std::string Recv(const std::string& bytes) { return "12:00:05 - Recv: " + bytes; }
inline std::string Send(const std::string& reply) {
    return "12:00:05 - Send: " + reply + "(" + std::to_string(reply.size()) + " bytes)";
}
