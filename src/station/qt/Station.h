#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/Controller.h"
#include "control/FaultyLine.h"
#include "control/LineCheck.h"
#include "control/PacedLine.h"
#include "control/qt/ControlSocket.h"
#include "control/qt/LoopTimer.h"
#include "control/qt/WireTimer.h"
#include "engine/RandomSource.h"
#include "engine/Simulator.h"
#include "engine/SystemClock.h"
#include "output/EventFile.h"
#include "output/EventLog.h"
#include "output/FidelityTally.h"
#include "output/TrafficFeed.h"
#include "output/TrafficSummary.h"
#include "serial/PortConnection.h"
#include "serial/qt/KeskSerial.h"
#include "station/qt/ShadowLine.h"
#include "station/qt/TickTimer.h"

class IPortLookup;
struct NumberedPort;

// Who answers the station.
enum class EngineRole {
    Answer,  // the simulator
    Shadow,  // a real ergometer behind a tap, or its recording; the simulator frames the commands
             // and answers nobody
};

// The station as a tap or a replay sees it: the simulator's port and log in the shadow role, the
// line to the station with its faults, the log, and the report's comparison with the bike.
class IShadowStation {
public:
    virtual ~IShadowStation() = default;
    virtual CShadowLine& Shadow() = 0;
    // What the bike (or its recording) says goes to the station through here.
    virtual CSerial& StationLine() = 0;
    // A line fault acts on what is written to `StationLine()` now.
    virtual bool LineFaulty() const = 0;
    // The station's side is dropped for a while (`hangup`): what is written to it now is lost.
    virtual bool StationHungUp() const = 0;
    virtual CEventLog& Events() = 0;
    // The summary ends with how the bike's replies compare with Trevano's.
    virtual void CompareWithBike(const CFidelityTally& fidelity) = 0;
    // What became of the ergometer behind a tap, as a "port" event that names its side.
    virtual void BikePortEvent(std::string_view what) = 0;
};

// One running simulator, built in one pass in the order its parts need each other: the port and
// the faulty line around it, the shadow, the engine, the controller, and on demand the control
// socket; the tick beside them. The window and the headless runner are views of it: they give it
// a log and a beeper, show what it tells them, and build none of it themselves.
class CStation final : public QObject,
                       public IShadowStation,
                       private IClickPoster,
                       private IRunClock,
                       private IRunPort,
                       private IRunObserver {
    Q_OBJECT
public:
    // `ports` finds the device behind a port's number; `seed` seeds the simulator and the faults.
    CStation(const IPortLookup& ports, IOperationLog& log, IBeeper& beeper, std::uint32_t seed,
             std::int32_t tickMs, EngineRole role = EngineRole::Answer, QObject* parent = nullptr);
    ~CStation() override;
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    CSimulator& Engine() { return m_engine; }
    const CSimulator& Engine() const { return m_engine; }
    CShadowLine& Shadow() override { return m_shadow; }
    CSerial& StationLine() override { return m_line; }
    bool LineFaulty() const override { return m_line.AnyFault(); }
    bool StationHungUp() const override { return m_serial.IsHungUp(); }
    CController& Controller() { return m_controller; }
    // What the engine's port shows of the station's side of the line, and the wire's pace.
    CLineCheck& LineCheck() { return m_lineCheck; }
    CPacedLine& PacedLine() { return m_pacedLine; }
    const CKeskSerial& Serial() const { return m_serial; }
    CTickTimer& TickTimer() { return m_timer; }
    // Every line of the log passes through it; it streams the events to those who follow.
    CEventLog& Events() override { return m_events; }
    std::uint32_t Seed() const { return m_seed; }
    // Writes `runLine`, then every event, to a new file at `path`; false with `error` set when
    // the file cannot be made.
    bool StreamEvents(const std::string& path, const CJsonLine& runLine, std::string& error);
    // Replaces `path` with the JUnit report of the expectations settled so far; false with
    // `error` set when it cannot.
    bool WriteReport(const std::string& path, std::string& error);
    // Once what the event file holds is written: empty when no event was lost, else why.
    std::string EventLoss();

    // From now on the station's traffic is summed up: every record is read for it.
    void SummariseTraffic();
    // The summary so far, as readable text; empty unless `SummariseTraffic` was called.
    std::string TrafficSummary() const;
    void CompareWithBike(const CFidelityTally& fidelity) override { m_fidelity = &fidelity; }
    void BikePortEvent(std::string_view what) override;

    // Starts the control socket at `path`; false with the reason for the user.
    bool Listen(const QString& path, QString& error);
    // Runs after a control line is carried out and before its reply leaves, so that an owner can
    // get the line's log out first: a client that reads the reply may hold the log to it.
    void SetBeforeReply(std::function<void()> hook) { m_beforeReply = std::move(hook); }

    // Opens `port` for the engine's model as the window's open button does for the entry that
    // names it; `showMessage` tells the operator about a bad number.
    OpenAttempt Open(const NumberedPort& port, const ShowMessage& showMessage);
    // The same for the text of an entry of the window's port list, which holds the number.
    OpenAttempt OpenEntry(std::string_view entry, const ShowMessage& showMessage);
    // Closes the port and logs whether it is closed now.
    void Close();
    bool IsOpen() const { return m_serial.IsOpen(); }

    // Starts the tick unless the clock is paused, the station has stopped or the tick waits
    // for the station.
    void StartTicking();
    // From now until the station first opens the virtual port no tick runs by itself (`resume`
    // included); then `stationFirstOpened` tells the owner, who starts the tick.
    void WaitForStation() { m_waitingForStation = true; }
    // One tick of the simulation; `ticked` follows.
    void Tick();
    // The run ends, for good: the expectations still waiting are settled, no more ticks, the
    // control clients get what they are owed. The port stays as it is, as the window leaves it.
    void EndRun();
    // The run ends, and the port closes.
    void Stop();

signals:
    // After each tick of the timer or of `Tick`.
    void ticked();
    // A command changed values outside a tick (a command, or steps while paused).
    void valuesChanged();
    // The device went away; the port is closed and the loss logged.
    void portLost();
    // The port did not come back after a hang-up, most likely because its path is somebody
    // else's now; the port is closed and the loss logged. `reason` says so and why, for the user.
    void comeBackFailed(const QString& reason);
    // A control command asked to end the run.
    void quitRequested();
    // A timed scenario line could not be carried out.
    void scenarioFailed(const std::string& message);
    // A trigger fired and its command could not be carried out: "WHERE: on ...: reason".
    void triggerFailed(const std::string& message);
    // The station opened (true) or closed (false) the virtual port; never seen on a device.
    void stationPortChanged(bool open);
    // The station opened the virtual port for the first time since WaitForStation.
    void stationFirstOpened();
    // The measurement button, pressed once the current event is handled.
    void measureClickPosted();

private:
    void PostMeasureClick() override;

    void SetTicking(bool ticking) override;
    void SetTickPeriod(std::int32_t ms) override;
    bool HangUp(std::int32_t seconds, std::string& reason) override;
    void Quit() override { emit quitRequested(); }
    PortState Port() const override;
    void ValuesChanged() override;
    void ReportScenarioError(const std::string& message) override { emit scenarioFailed(message); }
    void ExpectationSettled(const ExpectationOutcome& outcome) override;
    void ReportTriggerError(const std::string& message) override { emit triggerFailed(message); }

    SerialNotify Notify();
    void OnDeviceLost();
    EventStamp Stamp();
    CTrafficSummary::When Moment();
    void PortOpened();
    void PortEvent(std::string_view what);
    // After ticks: a blood-pressure measurement that has ended since the last look is an event.
    void SeeMeasurementEnd();

    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    const QDateTime m_startedAt = QDateTime::currentDateTime();
    std::uint32_t m_seed;
    CTrafficSummary m_traffic;
    CTrafficFeed m_trafficFeed{m_traffic};
    bool m_summarising = false;
    const CFidelityTally* m_fidelity = nullptr;
    // Before everything that logs, so that it takes their last lines.
    CEventFile m_eventFile;
    CEventLog m_events;
    IOperationLog& m_log;
    const IPortLookup& m_ports;
    CKeskSerial m_serial;
    CSystemClock m_clock;
    CLcgRandom m_random;
    // The faults' own draws, apart from the simulator's, so that they never meet.
    CLcgRandom m_faultRandom;
    // Held replies and the expectations' wall clock.
    CQtLoopTimer m_loopTimer;
    CQtWireTimer m_wireTimer;
    // Outward from the engine: faults, then the wire's pace, then the station's settings seen.
    CLineCheck m_lineCheck;
    CPacedLine m_pacedLine;
    CFaultyLine m_line;
    CShadowLine m_shadow;
    CSimulator m_engine;
    CController m_controller;
    std::unique_ptr<CControlSocket> m_socket;
    std::function<void()> m_beforeReply;
    CTickTimer m_timer;
    bool m_stopped = false;
    bool m_waitingForStation = false;
    bool m_measuring = false;
    std::vector<ExpectationOutcome> m_outcomes;
};
