/*
 * Carries out control commands on the simulator, its line and its port, and moves simulated time
 * one tick at a time. Client lines, scenario lines and fired triggers all end in the same Execute,
 * which looks up the verb's form, lets its refuse method object, logs the line and calls its apply
 * method. Each tick advances the engine, then the expectations, then any measurement triggers,
 * then the scenario lines that have become due. Since a tick can run commands and a command can
 * run ticks, these paths nest; m_source and m_text describe the command started last, and Fire
 * puts them back after its own.
 */
#include "control/Controller.h"

#include "control/RiderWords.h"
#include "control/VerbTable.h"
#include "control/Words.h"
#include "engine/TimeStamp.h"

namespace {

// The unit may be a whole phrase: 10 with "% of replies dropped" gives "10 % of replies dropped".
std::string PinText(std::int32_t value, const char* unit) {
    return std::to_string(value) + " " + unit;
}

// The acknowledgement goes into `text`, not `data`, so a client that gets ReplyLine sees a bare
// "ok" and not these words.
ControlResult Done(std::string acknowledgement) { return {true, std::move(acknowledgement), {}}; }

}  // namespace

// `text` is sent only on failure; on success just `data` follows the "ok", as with the JSON of
// `status`.
std::string ControlResult::ReplyLine() const {
    if (!ok) {
        return "error: " + text;
    }
    return data.empty() ? "ok" : "ok " + data;
}

// The engine and the expectations' callback both keep `this`, so the controller must stay at one
// address while they can call it.
CController::CController(CSimulator& engine, CFaultyLine& line, IOperationLog& log,
                         const IClock& clock, const RunLinks& run, std::int32_t tickMs,
                         ILoopTimer& timer)
    : m_engine(engine),
      m_line(line),
      m_log(log),
      m_clock(clock),
      m_run(run),
      m_tickMs(tickMs),
      m_expectations(timer, [this](const ExpectationOutcome& outcome) { LogOutcome(outcome); }) {
    m_engine.WatchCommands(this);
}

// The engine must still exist here: it is told to forget this watcher before the object goes.
CController::~CController() { m_engine.WatchCommands(nullptr); }

namespace {

// The rider's values and the pins that hide them.
bool SetsRiderValues(ControlVerb verb) {
    // Verbs listed here are refused while the values come from a device. A new verb that sets or
    // pins a rider value has to be added, as the default lets it through.
    switch (verb) {
        case ControlVerb::kMount:
        case ControlVerb::kDismount:
        case ControlVerb::kMeasure:
        case ControlVerb::kHeartRate:
        case ControlVerb::kCadence:
        case ControlVerb::kBloodPressure:
        case ControlVerb::kRider:
            return true;
        default:
            return false;
    }
}

}  // namespace

ControlResult CController::Execute(std::string_view line, const CommandSource& source) {
    const ControlLine parsed = ParseControlLine(line);
    // No command and no error text means there was nothing to run: the result is a success, and
    // nothing is logged.
    if (!parsed.command) {
        return {parsed.error.empty(), parsed.error, {}};
    }
    return Execute(*parsed.command, parsed.text, source);
}

ControlResult CController::Execute(const ControlCommand& command, const std::string& text,
                                   const CommandSource& source) {
    // Set before anything else because apply methods get only the command: ApplyExpect and ApplyOn
    // read the wording and the source from these members.
    m_source = source;
    m_text = text;
    const VerbForm& form = FormOf(command.verb);
    // Comes before the verb's own check, so a mount on a device's values is refused for this
    // reason even if the rider is mounted already.
    if (m_valuesFromDevice && SetsRiderValues(command.verb)) {
        return {false, "values come from the bike", {}};
    }
    if (form.refuse != nullptr) {
        if (const std::optional<std::string> refusal = (this->*form.refuse)(command)) {
            return {false, *refusal, {}};
        }
    }
    // Queries leave here, so they are neither logged nor announced as a change of values.
    if (form.query) {
        return (this->*form.apply)(command);
    }
    // The line comes first, so that what the command causes follows it in the log.
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kCtrl, stamp, text);
    record.sourceKind = source.kind;
    record.sourceWhere = source.where;
    m_log.Record(record);
    // The line is in the log by now, so a command that fails only here, such as a hang-up the port
    // turns down, is logged all the same. A refused one is not.
    ControlResult result = (this->*form.apply)(command);
    if (result.ok) {
        m_run.observer.ValuesChanged();
    }
    return result;
}

// Commands that would change nothing say so, as the operator's words always did.
std::optional<std::string> CController::RefuseMount(const ControlCommand&) const {
    return m_engine.m_bMounted ? std::optional<std::string>("the rider is on the bicycle already")
                               : std::nullopt;
}

std::optional<std::string> CController::RefuseDismount(const ControlCommand&) const {
    return m_engine.m_bMounted ? std::nullopt
                               : std::optional<std::string>("no rider on the bicycle");
}

std::optional<std::string> CController::RefuseMeasure(const ControlCommand&) const {
    return m_engine.m_nBpState != 0 ? std::optional<std::string>("a measurement is running already")
                                    : std::nullopt;
}

std::optional<std::string> CController::RefuseWithoutPort(const ControlCommand&) const {
    return m_run.port.Port().open ? std::nullopt
                                  : std::optional<std::string>("the port is not open");
}

// Serves both verbs: kMount sets the flag, anything else clears it. The flag is set before the
// engine's handler is called, and the acknowledgement reads it afterwards.
ControlResult CController::ApplyMount(const ControlCommand& command) {
    m_engine.m_bMounted = command.verb == ControlVerb::kMount;
    m_engine.OnBnClickedMount();
    return Done(m_engine.m_bMounted ? "rider mounted" : "rider dismounted");
}

ControlResult CController::ApplyMeasure(const ControlCommand&) {
    m_engine.OnBnClickedMeasureBp();
    return Done("measurement started");
}

// The empty acknowledgement still counts as success, so the reply is "ok".
ControlResult CController::ApplyQuit(const ControlCommand&) {
    m_run.observer.Quit();
    return Done({});
}

ControlResult CController::ApplyHeartRate(const ControlCommand& command) {
    return Pin(command, &CSimulator::PinHeartRate, "heart rate", "bpm");
}

ControlResult CController::ApplyCadence(const ControlCommand& command) {
    return Pin(command, &CSimulator::PinCadence, "cadence", "r/min");
}

// Shared by heart rate and cadence; `pin` selects the engine's setter. An empty value releases the
// pin, while 120 for the heart rate gives "heart rate pinned at 120 bpm".
ControlResult CController::Pin(const ControlCommand& command,
                               void (CSimulator::*pin)(std::optional<std::int32_t>),
                               const std::string& what, const char* unit) {
    if (command.pin == PinMode::kAuto) {
        (m_engine.*pin)(std::nullopt);
        return Done(what + " follows the rider again");
    }
    (m_engine.*pin)(command.value);
    return Done(what + " pinned at " + PinText(command.value, unit));
}

ControlResult CController::ApplyBloodPressure(const ControlCommand& command) {
    if (command.pin == PinMode::kAuto) {
        m_engine.PinBloodPressure(BpPin::kAuto);
        return Done("measurements end with the rider's own values");
    }
    if (command.pin == PinMode::kNone) {
        m_engine.PinBloodPressure(BpPin::kNone);
        return Done("measurements end without a value");
    }
    // For a pinned pair, `value` is the systolic and `diastolic` the other: 120 and 80 are
    // acknowledged as "120/80 mmHg".
    m_engine.PinBloodPressure(BpPin::kValue, command.value, command.diastolic);
    return Done("measurements end with " + std::to_string(command.value) + "/" +
                std::to_string(command.diastolic) + " mmHg");
}

// The flag and the clock change together: the clock is told to stop, and Tick ignores any call
// that still arrives. `step` works meanwhile because it calls RunTick directly.
ControlResult CController::ApplyPause(const ControlCommand&) {
    m_paused = true;
    m_run.clock.SetTicking(false);
    return Done("simulation paused");
}

ControlResult CController::ApplyResume(const ControlCommand&) {
    m_paused = false;
    m_run.clock.SetTicking(true);
    return Done("simulation resumed");
}

// Each step is a full tick, with its expectations, triggers and scenario lines, whether or not the
// simulation is paused.
ControlResult CController::ApplyStep(const ControlCommand& command) {
    for (std::int32_t i = 0; i < command.value; ++i) {
        RunTick();
    }
    return Done(PinText(command.value, command.value == 1 ? "tick run" : "ticks run"));
}

ControlResult CController::ApplyTick(const ControlCommand& command) {
    // Kept as well as passed on, because `status` reports the period from here.
    m_tickMs = command.value;
    m_run.clock.SetTickPeriod(command.value);
    return Done("tick period " + PinText(command.value, "ms"));
}

// Replaces the whole set of faults, so callers start from a copy of the current one and change a
// single field. With a delay of 200 ms set, muting keeps that delay for when the ergometer answers
// again.
ControlResult CController::SetFaults(const LineFaults& faults, std::string acknowledgement) {
    m_line.SetFaults(faults);
    return Done(std::move(acknowledgement));
}

ControlResult CController::ApplyMute(const ControlCommand& command) {
    LineFaults faults = m_line.Faults();
    faults.mute = command.value != 0;
    return SetFaults(faults, faults.mute ? "ergometer muted" : "ergometer answers again");
}

ControlResult CController::ApplyDelay(const ControlCommand& command) {
    LineFaults faults = m_line.Faults();
    faults.delayMs = command.value;
    return SetFaults(faults, command.value == 0
                                 ? "replies no longer delayed"
                                 : "replies delayed by " + PinText(command.value, "ms"));
}

ControlResult CController::ApplyDrop(const ControlCommand& command) {
    LineFaults faults = m_line.Faults();
    faults.dropPercent = command.value;
    return SetFaults(faults, PinText(command.value, "% of replies dropped"));
}

ControlResult CController::ApplyCorrupt(const ControlCommand& command) {
    LineFaults faults = m_line.Faults();
    faults.corruptPercent = command.value;
    return SetFaults(faults, PinText(command.value, "% of replies corrupted"));
}

ControlResult CController::ApplyNoise(const ControlCommand& command) {
    // A station that does not read takes only what its side of the line has room for.
    const std::uint32_t sent = m_line.SendNoise(command.value);
    const std::string part =
        sent == static_cast<std::uint32_t>(command.value) ? "" : std::to_string(sent) + " of ";
    return Done(part + PinText(command.value, "random bytes sent"));
}

ControlResult CController::ApplyHangUp(const ControlCommand& command) {
    std::string reason;
    // Held replies go before the port is asked, so they are lost even when the hang-up then fails.
    m_line.DropHeldReplies();
    if (!m_run.port.HangUp(command.value, reason)) {
        return {false, reason, {}};
    }
    return Done("line dropped; the port comes back in " + std::to_string(command.value) + " s");
}

ControlResult CController::ApplyFaultsOff(const ControlCommand&) {
    // A default LineFaults overwrites every field, which is why the current set is not read first.
    return SetFaults({}, "all faults off");
}

ControlResult CController::ApplyRider(const ControlCommand& command) {
    // Without a physio rider the option is empty and is passed on like that, to the engine and to
    // the wording alike.
    m_engine.UseRider(command.physio);
    return Done("rider " + FormatRiderWords(command.physio));
}

namespace {
constexpr std::string_view kLineUnseen = "a device port does not show the station's line settings";
}  // namespace

// What the port can never show is refused first, and the limit on waiting expectations comes last,
// so a client is not told to wait for room that would not help it.
std::optional<std::string> CController::RefuseExpect(const ControlCommand& command) const {
    if (command.expectation && command.expectation->kind == Expectation::Kind::kReopen &&
        m_run.port.Port().device) {
        return "a device port does not show when the station opens it";
    }
    if (command.expectation && command.expectation->kind == Expectation::Kind::kLineMatches &&
        (m_run.port.Port().device || m_lineCheck == nullptr)) {
        return std::string(kLineUnseen);
    }
    if (m_expectations.Full()) {
        return std::to_string(CExpectations::kMaxWaiting) + " expectations wait already";
    }
    return std::nullopt;
}

// Neither object is owned here, so both must outlive their use by the controller. Until this is
// called the two pointers are null: line checks are refused and ApplyPace fails. The handler reads
// m_ticks when wrong bytes arrive, not when it is set.
void CController::UseStationLine(CLineCheck& check, CPacedLine& paced) {
    m_lineCheck = &check;
    m_pacedLine = &paced;
    check.SetWrongBytesHandler([this](const SeenLine& station, const SeenLine& ergometer) {
        m_expectations.WrongLine(LineText(station), LineText(ergometer), m_ticks);
    });
}

std::optional<std::string> CController::RefuseLine(const ControlCommand& command) const {
    // Turning the check off is accepted on any port, since it needs no view of the station's line.
    if (static_cast<LineMode>(command.value) != LineMode::kOff &&
        (m_run.port.Port().device || m_lineCheck == nullptr)) {
        return std::string(kLineUnseen);
    }
    return std::nullopt;
}

ControlResult CController::ApplyLine(const ControlCommand& command) {
    const auto mode = static_cast<LineMode>(command.value);
    // May be null here, because RefuseLine lets kOff through without a line check.
    if (m_lineCheck != nullptr) {
        m_lineCheck->SetMode(mode);
    }
    switch (mode) {
        case LineMode::kOff:
            return Done("the station's line is not checked");
        case LineMode::kCheck:
            return Done("the station's line is checked");
        case LineMode::kStrict:
            return Done("bytes at other settings than the ergometer's are not understood");
    }
    return Done({});
}

ControlResult CController::ApplyPace(const ControlCommand& command) {
    if (m_pacedLine == nullptr) {
        return {false, "this line has no pace to set", {}};
    }
    m_pacedLine->SetPacing(command.value != 0);
    return Done(command.value != 0 ? "replies at the wire's pace" : "replies at once");
}

ControlResult CController::ApplyExpect(const ControlCommand& command) {
    // `words` is a view into m_text. Once the first word is taken off, the rest is copied into a
    // string, because the next command overwrites m_text.
    std::string_view words = CommandText(m_text);
    TakeWord(words);
    m_expectations.Add(*command.expectation, std::string(words), m_source, m_ticks);
    return Done("expectation set");
}

std::optional<std::string> CController::RefuseOn(const ControlCommand&) const {
    // Checked before ApplyOn adds one, so the list never grows past kMaxTriggers.
    if (m_triggers.size() >= kMaxTriggers) {
        return std::to_string(kMaxTriggers) + " triggers are set already";
    }
    return std::nullopt;
}

ControlResult CController::ApplyOn(const ControlCommand& command) {
    // The source is stored too: commands fired later run and are logged under it, and their errors
    // begin with it.
    m_triggers.push_back(Armed{*command.trigger, m_text, m_source});
    return Done("trigger set");
}

// Runs the command of each trigger that fits the event, in the order they were set. A command that
// fails is reported and the ones after it still run. `letter` and `argument` matter for station
// events only.
void CController::Fire(Trigger::Event event, char letter, std::optional<std::int32_t> argument) {
    if (m_triggers.empty()) {
        return;
    }
    // A fired command is one of its own: the one it interrupts (a `step`) gets its place back.
    const CommandSource source = m_source;
    const std::string text = m_text;
    // A fired command never sets a trigger, so the list stays as it is while they run.
    for (const Armed& armed : m_triggers) {
        const Trigger& trigger = armed.trigger;
        // The pattern is looked at only for station events; a measurement trigger fires on the
        // event alone.
        if (trigger.event != event ||
            (event == Trigger::Event::kStation && !trigger.pattern.Matches(letter, argument))) {
            continue;
        }
        const ControlResult result = Execute(trigger.command, armed.source);
        if (!result.ok) {
            m_run.observer.ReportTriggerError(armed.source.where + ": " + armed.text + ": " +
                                              result.text);
        }
    }
    // Execute replaced both members for each fired command.
    m_source = source;
    m_text = text;
}

void CController::LogOutcome(const ExpectationOutcome& outcome) {
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kExpect, stamp, outcome.expectation);
    record.passed = outcome.passed;
    record.reason = outcome.reason;
    // Logged before the observer hears of it, so whatever the observer does in response comes
    // later in the log.
    m_log.Record(record);
    m_run.observer.ExpectationSettled(outcome);
}

void CController::CommandTaken(char letter, std::optional<std::int32_t> argument) {
    // Expectations come first, so one that this call settles is logged ahead of the commands the
    // same station command fires.
    m_expectations.CommandTaken(letter, argument, m_ticks);
    Fire(Trigger::Event::kStation, letter, argument);
}

// The JSON goes into `data`, which makes the reply "ok " followed by the object.
ControlResult CController::ApplyStatus(const ControlCommand&) { return {true, {}, Status()}; }

void CController::Tick() {
    if (!m_paused) {
        RunTick();
    }
}

void CController::RunTick() {
    // A measurement ends in the tick that lets the last of the cuff's pressure out.
    const bool deflating = m_engine.m_nBpState == 2;
    m_engine.OnTimer();
    // Counted before anything below looks at it: if m_ticks was 41, expectations, fired commands
    // and scenario lines all see 42.
    ++m_ticks;
    m_expectations.Ticked(m_ticks);
    if (deflating && m_engine.m_nBpState == 0) {
        Fire(Trigger::Event::kMeasurement);
    }
    RunDueLines();
}

void CController::StartTimeline(CScenarioTimeline timeline, std::string file) {
    m_timeline = std::move(timeline);
    m_timelineFile = std::move(file);
    // Runs what is due at the current tick straight away; otherwise those lines would wait for the
    // next tick.
    RunDueLines();
}

void CController::RunDueLines() {
    // A due `step` comes back here through its ticks: it only moves the clock, and this loop
    // takes the lines it made due, so the stack stays flat however long the scenario is.
    if (!m_timeline || m_runningDueLines) {
        return;
    }
    // Say a `step 5` is due at tick 10. Its ticks call this method again and return at the guard,
    // m_ticks reaches 15, and the loop then takes a line due at 12, which therefore runs at 15,
    // after the whole step.
    m_runningDueLines = true;
    while (const ScenarioLine* line = m_timeline->NextDue(m_ticks)) {
        RunScenarioLine(*line, m_timelineFile);
    }
    m_runningDueLines = false;
}

// The command was parsed beforehand, so it goes to the second Execute directly, with a source such
// as "ride.txt:12". An error is reported, and the timeline carries on with its next line.
void CController::RunScenarioLine(const ScenarioLine& line, const std::string& file) {
    const ControlResult result =
        Execute(line.command, line.text, {"scenario", file + ":" + std::to_string(line.line)});
    if (!result.ok) {
        m_run.observer.ReportScenarioError("line " + std::to_string(line.line) + ": " +
                                           result.text);
    }
}
