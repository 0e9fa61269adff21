#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "control/Controller.h"
#include "control/ShadowLine.h"
#include "control/qt/Steering.h"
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
#include "station/qt/TickTimer.h"

class IPortLookup;
struct NumberedPort;

// Who answers the station.
enum class EngineRole {
    Answer,  // the simulator
    Shadow,  // a real ergometer behind a tap, or its recording; the simulator frames the commands
             // and answers nobody
};

// One running simulator: the port and the faulty line around it, the engine, the controller with
// its control socket and scenario, and the tick. The window and the headless runner are views of
// it: they give it a log and a beeper, show what it tells them, and build none of it themselves.
class CStation final : public QObject, private IClickPoster, private IRunControl {
    Q_OBJECT
public:
    // `ports` finds the device behind a port's number; `seed` seeds the simulator and the faults.
    CStation(const IPortLookup& ports, IOperationLog& log, IBeeper& beeper, std::uint32_t seed,
             std::int32_t tickMs, EngineRole role = EngineRole::Answer, QObject* parent = nullptr);

    CSimulator& Engine() { return m_engine; }
    const CSimulator& Engine() const { return m_engine; }
    CSteering& Steering() { return m_steering; }
    // The simulator's port and log in the shadow role.
    CShadowLine& Shadow() { return m_shadow; }
    CController& Controller() { return m_steering.Controller(); }
    const CKeskSerial& Serial() const { return m_serial; }
    CTickTimer& TickTimer() { return m_timer; }
    // Every line of the log passes through it; it streams the events to those who follow.
    CEventLog& Events() { return m_events; }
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
    // A tap or a replay: the summary ends with how the bike's replies compare with Trevano's.
    void CompareWithBike(const CFidelityTally& fidelity) { m_fidelity = &fidelity; }
    // What became of the ergometer behind a tap, as a "port" event that names its side.
    void BikePortEvent(std::string_view what);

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
    CSteering m_steering;
    CShadowLine m_shadow;
    CSimulator m_engine;
    CTickTimer m_timer;
    bool m_stopped = false;
    bool m_waitingForStation = false;
    bool m_measuring = false;
    std::vector<ExpectationOutcome> m_outcomes;
};
