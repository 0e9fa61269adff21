#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/CommandSource.h"
#include "control/ControlCommand.h"
#include "control/Expectations.h"
#include "control/FaultyLine.h"
#include "control/LineCheck.h"
#include "control/PacedLine.h"
#include "control/Scenario.h"
#include "engine/Simulator.h"

struct PortState {
    std::optional<std::string> path;
    bool open = false;
    bool device = false;  // a serial device, where the station's opening cannot be seen
};

// The owner's tick timer.
class IRunClock {
public:
    virtual ~IRunClock() = default;
    virtual void SetTicking(bool ticking) = 0;
    virtual void SetTickPeriod(std::int32_t ms) = 0;
};

// The owner's port, as far as commands reach it.
class IRunPort {
public:
    virtual ~IRunPort() = default;
    // Drops the line now and brings the port back at the same place after `seconds`; false with
    // the reason when the line cannot be dropped.
    virtual bool HangUp(std::int32_t seconds, std::string& reason) = 0;
    virtual PortState Port() const = 0;
};

// Hears what the commands brought about, for the owner's view and its end.
class IRunObserver {
public:
    virtual ~IRunObserver() = default;
    virtual void Quit() = 0;
    // Values changed outside a tick (a command, or steps while paused): show them.
    virtual void ValuesChanged() = 0;
    // A timed scenario line could not be carried out.
    virtual void ReportScenarioError(const std::string& message) = 0;
    // An expectation has its outcome; its log line is written.
    virtual void ExpectationSettled(const ExpectationOutcome& outcome) = 0;
    // A trigger's command could not be carried out when it fired: "WHERE: on ...: reason".
    virtual void ReportTriggerError(const std::string& message) = 0;
};

// What only the owner of the engine can do: its timer, its port, its view.
struct RunLinks {
    IRunClock& clock;
    IRunPort& port;
    IRunObserver& observer;
};

struct ControlResult {
    bool ok = false;
    // What happened, for a person: an acknowledgement or the reason of an error.
    std::string text;
    // For `status`: the state as one line of JSON.
    std::string data;

    // The reply line of the control socket: "ok", "ok <JSON>" or "error: <reason>".
    std::string ReplyLine() const;
};

// Carries out the commands of the control language from every source (standard input, the
// control socket, scenario files, the window), and runs the simulation's ticks so that a paused
// clock, steps and timed scenario lines all count the same ticks.
class CController final : private ICommandWatch {
public:
    // Hears of the engine's commands while it lives; `timer` is the wall clock of expectations.
    CController(CSimulator& engine, CFaultyLine& line, IOperationLog& log, const IClock& clock,
                const RunLinks& run, std::int32_t tickMs, ILoopTimer& timer);
    ~CController() override;
    CController(const CController&) = delete;
    // Each trigger is looked at for every command the station sends: a bound on them.
    static constexpr std::size_t kMaxTriggers = 1000;
    CController& operator=(const CController&) = delete;

    // A `step N` given here runs the timed lines each of its ticks reaches right after that tick,
    // before the next one and before it returns; given by a timed line, it only runs its ticks
    // (see Scenario.h).
    ControlResult Execute(std::string_view line, const CommandSource& source);
    ControlResult Execute(const ControlCommand& command, const std::string& text,
                          const CommandSource& source);
    // The source of the command being carried out (the last one's, between commands).
    const CommandSource& Source() const { return m_source; }

    // The owner's timer fired.
    void Tick();

    // One line of the scenario file `file`; what it cannot do goes to the owner's report.
    void RunScenarioLine(const ScenarioLine& line, const std::string& file);

    // Timed lines of the scenario file `file`, run right after the tick that reaches their time,
    // by time and then in file order; those of time 0 run at once. Call once the port is open.
    void StartTimeline(CScenarioTimeline timeline, std::string file);

    // The ports under the faulty line that see the station's settings and pace the replies;
    // without them `line` and `pace` are refused.
    void UseStationLine(CLineCheck& check, CPacedLine& paced);
    LineMode LineModeSet() const { return m_lineCheck ? m_lineCheck->Mode() : LineMode::kOff; }
    bool Pacing() const { return m_pacedLine != nullptr && m_pacedLine->Pacing(); }
    // What the port shows of the station's side; null without UseStationLine.
    const CLineCheck* StationLineCheck() const { return m_lineCheck; }

    // The station opened the virtual port.
    void StationOpened() { m_expectations.StationOpened(m_ticks); }
    // The station closed the virtual port.
    void StationClosed() { m_expectations.StationClosed(m_ticks); }
    // The run ends: expectations still waiting get their outcome.
    void EndExpectations() { m_expectations.RunEnded(m_ticks); }
    ExpectationTally Expectations() const { return m_expectations.Tally(); }

    std::uint64_t Ticks() const { return m_ticks; }
    bool Paused() const { return m_paused; }
    std::int32_t TickMs() const { return m_tickMs; }
    const LineFaults& Faults() const { return m_line.Faults(); }
    const CSimulator& Engine() const { return m_engine; }

    // The state as one line of JSON.
    std::string Status() const;

    // A real ergometer gives the rider's values (a tap): the commands that would set them are
    // refused from now on.
    void TakeValuesFromDevice() { m_valuesFromDevice = true; }
    // Who answers the station is not the simulator (`mode`: "tap" or "replay"): `status` names
    // the mode and shows the simulator's values under "shadow".
    void ShowValuesAsShadow(std::string mode) { m_mode = std::move(mode); }

private:
    // The verb table's: each carries out the verbs of its name, or says why it would change
    // nothing.
    friend struct VerbTable;
    ControlResult ApplyMount(const ControlCommand& command);
    ControlResult ApplyMeasure(const ControlCommand& command);
    ControlResult ApplyQuit(const ControlCommand& command);
    ControlResult ApplyHeartRate(const ControlCommand& command);
    ControlResult ApplyCadence(const ControlCommand& command);
    ControlResult ApplyBloodPressure(const ControlCommand& command);
    ControlResult ApplyPause(const ControlCommand& command);
    ControlResult ApplyResume(const ControlCommand& command);
    ControlResult ApplyStep(const ControlCommand& command);
    ControlResult ApplyTick(const ControlCommand& command);
    ControlResult ApplyMute(const ControlCommand& command);
    ControlResult ApplyDelay(const ControlCommand& command);
    ControlResult ApplyDrop(const ControlCommand& command);
    ControlResult ApplyCorrupt(const ControlCommand& command);
    ControlResult ApplyNoise(const ControlCommand& command);
    ControlResult ApplyHangUp(const ControlCommand& command);
    ControlResult ApplyFaultsOff(const ControlCommand& command);
    ControlResult ApplyRider(const ControlCommand& command);
    ControlResult ApplyExpect(const ControlCommand& command);
    ControlResult ApplyOn(const ControlCommand& command);
    ControlResult ApplyLine(const ControlCommand& command);
    ControlResult ApplyPace(const ControlCommand& command);
    ControlResult ApplyStatus(const ControlCommand& command);
    std::optional<std::string> RefuseMount(const ControlCommand& command) const;
    std::optional<std::string> RefuseDismount(const ControlCommand& command) const;
    std::optional<std::string> RefuseMeasure(const ControlCommand& command) const;
    std::optional<std::string> RefuseWithoutPort(const ControlCommand& command) const;
    std::optional<std::string> RefuseExpect(const ControlCommand& command) const;
    std::optional<std::string> RefuseOn(const ControlCommand& command) const;
    std::optional<std::string> RefuseLine(const ControlCommand& command) const;
    ControlResult Pin(const ControlCommand& command,
                      void (CSimulator::*pin)(std::optional<std::int32_t>), const std::string& what,
                      const char* unit);
    ControlResult SetFaults(const LineFaults& faults, std::string acknowledgement);
    void RunTick();
    void RunDueLines();
    void CommandTaken(char letter, std::optional<std::int32_t> argument) override;
    void LogOutcome(const ExpectationOutcome& outcome);
    // Runs the command of each trigger of `event` (for kStation: whose pattern matches).
    void Fire(Trigger::Event event, char letter = 0, std::optional<std::int32_t> argument = {});

    CSimulator& m_engine;
    CFaultyLine& m_line;
    IOperationLog& m_log;
    const IClock& m_clock;
    RunLinks m_run;
    std::int32_t m_tickMs;
    std::uint64_t m_ticks = 0;
    bool m_valuesFromDevice = false;
    std::string m_mode;  // empty: the simulator answers
    bool m_paused = false;
    std::optional<CScenarioTimeline> m_timeline;
    std::string m_timelineFile;
    bool m_runningDueLines = false;
    CommandSource m_source;
    std::string m_text;  // the command being carried out, as given
    CExpectations m_expectations;
    struct Armed {
        Trigger trigger;
        std::string text;  // the `on` command as given
        CommandSource source;
    };
    std::vector<Armed> m_triggers;
    CLineCheck* m_lineCheck = nullptr;
    CPacedLine* m_pacedLine = nullptr;
};
