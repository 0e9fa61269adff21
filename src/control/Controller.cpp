#include "control/Controller.h"

#include "control/RiderWords.h"
#include "engine/TimeStamp.h"

namespace {

std::string PinText(std::int32_t value, const char* unit) {
    return std::to_string(value) + " " + unit;
}

}  // namespace

std::string ControlResult::ReplyLine() const {
    if (!ok) {
        return "error: " + text;
    }
    return data.empty() ? "ok" : "ok " + data;
}

CController::CController(CSimulator& engine, CFaultyLine& line, IOperationLog& log,
                         const IClock& clock, IRunControl& run, std::int32_t tickMs)
    : m_engine(engine), m_line(line), m_log(log), m_clock(clock), m_run(run), m_tickMs(tickMs) {}

ControlResult CController::Execute(std::string_view line) {
    const ControlLine parsed = ParseControlLine(line);
    if (!parsed.command) {
        return {parsed.error.empty(), parsed.error, {}};
    }
    return Execute(*parsed.command, parsed.text);
}

ControlResult CController::Execute(const ControlCommand& command, const std::string& text) {
    if (command.verb == ControlVerb::kStatus) {
        return {true, {}, Status()};
    }
    if (const std::optional<std::string> refusal = Refusal(command)) {
        return {false, *refusal, {}};
    }
    // The line comes first, so that what the command causes follows it in the log.
    m_log.AppendLog(FormatTimeStamp(m_clock) + " - Ctrl: " + text);
    std::string acknowledgement = Apply(command);
    if (command.verb == ControlVerb::kHangUp && acknowledgement.empty()) {
        std::string reason;
        m_line.DropHeldReplies();
        if (!m_run.HangUp(command.value, reason)) {
            return {false, reason, {}};
        }
        acknowledgement =
            "line dropped; the port comes back in " + std::to_string(command.value) + " s";
    }
    m_run.ValuesChanged();
    return {true, acknowledgement, {}};
}

// Commands that would change nothing say so, as the operator's words always did.
std::optional<std::string> CController::Refusal(const ControlCommand& command) const {
    switch (command.verb) {
        case ControlVerb::kMount:
            if (m_engine.m_bMounted) {
                return "the rider is on the bicycle already";
            }
            break;
        case ControlVerb::kDismount:
            if (!m_engine.m_bMounted) {
                return "no rider on the bicycle";
            }
            break;
        case ControlVerb::kMeasure:
            if (m_engine.m_nBpState != 0) {
                return "a measurement is running already";
            }
            break;
        case ControlVerb::kHangUp:
        case ControlVerb::kNoise:
            if (!m_run.Port().open) {
                return "the port is not open";
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

std::string CController::Apply(const ControlCommand& command) {
    LineFaults faults = m_line.Faults();
    const std::int32_t value = command.value;
    switch (command.verb) {
        case ControlVerb::kMount:
        case ControlVerb::kDismount:
            m_engine.m_bMounted = command.verb == ControlVerb::kMount;
            m_engine.OnBnClickedMount();
            return m_engine.m_bMounted ? "rider mounted" : "rider dismounted";
        case ControlVerb::kMeasure:
            m_engine.OnBnClickedMeasureBp();
            return "measurement started";
        case ControlVerb::kQuit:
            m_run.Quit();
            return {};
        case ControlVerb::kHeartRate:
            if (command.pin == PinMode::kAuto) {
                m_engine.PinHeartRate(std::nullopt);
                return "heart rate follows the rider again";
            }
            m_engine.PinHeartRate(value);
            return "heart rate pinned at " + PinText(value, "bpm");
        case ControlVerb::kCadence:
            if (command.pin == PinMode::kAuto) {
                m_engine.PinCadence(std::nullopt);
                return "cadence follows the rider again";
            }
            m_engine.PinCadence(value);
            return "cadence pinned at " + PinText(value, "r/min");
        case ControlVerb::kBloodPressure:
            if (command.pin == PinMode::kAuto) {
                m_engine.PinBloodPressure(BpPin::kAuto);
                return "measurements end with the rider's own values";
            }
            if (command.pin == PinMode::kNone) {
                m_engine.PinBloodPressure(BpPin::kNone);
                return "measurements end without a value";
            }
            m_engine.PinBloodPressure(BpPin::kValue, value, command.diastolic);
            return "measurements end with " + std::to_string(value) + "/" +
                   std::to_string(command.diastolic) + " mmHg";
        case ControlVerb::kPause:
            m_paused = true;
            m_run.SetTicking(false);
            return "simulation paused";
        case ControlVerb::kResume:
            m_paused = false;
            m_run.SetTicking(true);
            return "simulation resumed";
        case ControlVerb::kStep:
            for (std::int32_t i = 0; i < value; ++i) {
                RunTick();
            }
            return PinText(value, value == 1 ? "tick run" : "ticks run");
        case ControlVerb::kTick:
            m_tickMs = value;
            m_run.SetTickPeriod(value);
            return "tick period " + PinText(value, "ms");
        case ControlVerb::kMute:
            faults.mute = value != 0;
            m_line.SetFaults(faults);
            return faults.mute ? "ergometer muted" : "ergometer answers again";
        case ControlVerb::kDelay:
            faults.delayMs = value;
            m_line.SetFaults(faults);
            return value == 0 ? "replies no longer delayed"
                              : "replies delayed by " + PinText(value, "ms");
        case ControlVerb::kDrop:
            faults.dropPercent = value;
            m_line.SetFaults(faults);
            return PinText(value, "% of replies dropped");
        case ControlVerb::kCorrupt:
            faults.corruptPercent = value;
            m_line.SetFaults(faults);
            return PinText(value, "% of replies corrupted");
        case ControlVerb::kNoise: {
            // A station that does not read takes only what its side of the line has room for.
            const std::uint32_t sent = m_line.SendNoise(value);
            const std::string part =
                sent == static_cast<std::uint32_t>(value) ? "" : std::to_string(sent) + " of ";
            return part + PinText(value, "random bytes sent");
        }
        case ControlVerb::kFaultsOff:
            m_line.SetFaults({});
            return "all faults off";
        case ControlVerb::kRider:
            m_engine.UseRider(command.physio);
            return "rider " + FormatRiderWords(command.physio);
        case ControlVerb::kHangUp:
        case ControlVerb::kStatus:
            break;
    }
    return {};
}

void CController::Tick() {
    if (!m_paused) {
        RunTick();
    }
}

void CController::RunTick() {
    m_engine.OnTimer();
    ++m_ticks;
    RunDueLines();
}

void CController::StartTimeline(CScenarioTimeline timeline) {
    m_timeline = std::move(timeline);
    RunDueLines();
}

void CController::RunDueLines() {
    // A due `step` comes back here through its ticks: it only moves the clock, and this loop
    // takes the lines it made due, so the stack stays flat however long the scenario is.
    if (!m_timeline || m_runningDueLines) {
        return;
    }
    m_runningDueLines = true;
    while (const ScenarioLine* line = m_timeline->NextDue(m_ticks)) {
        RunScenarioLine(*line);
    }
    m_runningDueLines = false;
}

void CController::RunScenarioLine(const ScenarioLine& line) {
    const ControlResult result = Execute(line.command, line.text);
    if (!result.ok) {
        m_run.ReportScenarioError("line " + std::to_string(line.line) + ": " + result.text);
    }
}
