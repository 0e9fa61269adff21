#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "control/Controller.h"
#include "control/FaultyLine.h"
#include "control/LineCheck.h"
#include "control/PacedLine.h"
#include "control/Scenario.h"
#include "control/qt/ControlSocket.h"
#include "engine/RandomSource.h"

// Held replies wait on the event loop, behind one timer set for the earliest of them; time is a
// steady clock of this process.
class CQtReplyTimer final : public IReplyTimer {
public:
    CQtReplyTimer();
    std::uint64_t NowMs() const override;
    void RunAfter(std::uint32_t delayMs, std::function<void()> task) override;

private:
    void RunDue();
    void Arm();

    QElapsedTimer m_clock;
    QTimer m_timer;
    std::multimap<std::uint64_t, std::function<void()>> m_tasks;  // by time due
};

// The wire's pace on the event loop: a steady clock of this process, and a precise timer that
// wakes on the millisecond at or after the time asked for.
class CQtWireTimer final : public IWireTimer {
public:
    CQtWireTimer();
    std::uint64_t NowUs() const override;
    void WakeAt(std::uint64_t dueUs, std::function<void()> task) override;

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::function<void()> m_task;
};

// Everything that steers one simulator, for the owner of the engine (the window or the headless
// runner): the faulty line the engine writes through, the controller, the control socket and a
// scenario. Construct it before the engine and give the engine `Line()` as its port.
class CSteering final : public QObject {
    Q_OBJECT
public:
    // `seed` seeds the faults' own random source.
    CSteering(CSerial& port, IOperationLog& log, const IClock& clock, std::uint32_t seed);
    ~CSteering() override;

    CSerial& Line() { return m_line; }
    // What the engine's port shows of the station's side of the line.
    CLineCheck& LineCheck() { return m_lineCheck; }
    CPacedLine& PacedLine() { return m_pacedLine; }
    // A line fault acts on what is written to `Line()` now.
    bool LineFaulty() const { return m_line.AnyFault(); }

    // Once the engine exists.
    void Attach(CSimulator& engine, IRunControl& run, std::int32_t tickMs);
    CController& Controller() { return *m_controller; }

    // Starts the control socket at `path`; false with the reason for the user.
    bool Listen(const QString& path, QString& error);
    // Runs after a control line is carried out and before its reply leaves, so that an owner can
    // get the line's log out first: a client that reads the reply may hold the log to it.
    void SetBeforeReply(std::function<void()> hook) { m_beforeReply = std::move(hook); }
    // A socket client's "events" turns its connection into the stream that `starter` starts.
    void SetEventStream(StreamStarter starter, StreamFarewell dropped) {
        m_eventStream = std::move(starter);
        m_eventDropped = std::move(dropped);
    }
    // Sends what the socket's clients are still owed, for an owner about to exit.
    void FlushReplies();

    // Reads (ReadScenarioFile) and checks a scenario file; the error reads "FILE:LINE: reason",
    // or "FILE: reason" when the file itself is refused.
    static ParsedScenario LoadScenario(const std::string& path);
    // Runs the lines without a time now (before the port opens), keeps the timed ones for later.
    void RunUntimedLines(const ParsedScenario& scenario);
    // Once the port is open: the timed lines start counting ticks.
    void StartTimeline(const ParsedScenario& scenario);

private:
    IOperationLog& m_log;
    const IClock& m_clock;
    CLcgRandom m_random;
    CQtReplyTimer m_timer;
    CQtWireTimer m_wireTimer;
    // Outward from the engine: faults, then the wire's pace, then the station's settings seen.
    CLineCheck m_lineCheck;
    CPacedLine m_pacedLine;
    CFaultyLine m_line;
    std::unique_ptr<CController> m_controller;
    std::unique_ptr<CControlSocket> m_socket;
    std::function<void()> m_beforeReply;
    StreamStarter m_eventStream;
    StreamFarewell m_eventDropped;
};

// The faults' seed, apart from the simulator's, so that their draws never meet.
std::uint32_t FaultSeed(std::uint32_t seed);
