// The engine steered while the station talks: the controller and the faulty line around a fake
// port, with control commands (pins, faults, pause, step, tick, rider, measurement, hang-up,
// noise, status), an optional scenario, station bytes, ticks and the passing of time interleaved
// as the input chooses. Checked as it goes: no crash, hang or sanitizer report; the receive queue
// within its bound; every reply the engine writes one of the dialects' forms; every write that
// reaches the port either noise that was asked for or the next reply the line let through, as the
// active fault makes it (unchanged, or one byte changed while corrupting); every command answered
// "ok", "ok <well-formed JSON>" for `status`, or "error: <printable reason>".
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "JsonCheck.h"
#include "ReplyForms.h"
#include "control/Controller.h"
#include "control/FaultyLine.h"
#include "control/ForwardingLine.h"
#include "control/Scenario.h"
#include "engine/ErgoModels.h"
#include "support/EngineFakes.h"
#include "support/ManualTimer.h"

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool Printable(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) {
            return false;
        }
    }
    return true;
}

// The owner's side: a hang-up closes the port until its time has passed.
class FuzzRun final : public IRunClock, public IRunPort, public IRunObserver {
public:
    FuzzRun(FakeSerial& port, const ManualTimer& timer, std::function<void()> lineDropped)
        : m_port(port), m_timer(timer), m_lineDropped(std::move(lineDropped)) {}
    void SetTicking(bool) override {}
    void SetTickPeriod(std::int32_t) override {}
    bool HangUp(std::int32_t seconds, std::string&) override {
        m_lineDropped();
        m_port.open = false;
        backAtMs = m_timer.now + static_cast<std::uint64_t>(seconds) * 1000;
        return true;
    }
    void Quit() override { quit = true; }
    PortState Port() const override { return {std::string("/run/ergo\"\\\t"), m_port.open}; }
    void ValuesChanged() override {}
    void ReportScenarioError(const std::string& message) override {
        Check(message.rfind("line ", 0) == 0 && Printable(message), "scenario error text");
    }
    void ExpectationSettled(const ExpectationOutcome& outcome) override {
        Check(outcome.passed == outcome.reason.empty(), "a reason for each failure alone");
    }
    void ReportTriggerError(const std::string& message) override {
        Check(message.rfind("socket: on ", 0) == 0 && Printable(message), "trigger error text");
    }
    std::uint64_t backAtMs = 0;
    bool quit = false;

private:
    FakeSerial& m_port;
    const ManualTimer& m_timer;
    std::function<void()> m_lineDropped;
};

// A reply on its way to the station, held back by the line.
struct Pending {
    std::string bytes;
    bool corrupted;
};

// What reaches the port is the reply itself, or, when the line corrupted it, the reply with
// exactly one byte changed.
bool AsFaultMakesIt(const std::string& sent, const std::string& reply, bool corrupted) {
    if (!corrupted || sent.size() != reply.size()) {
        return sent == reply;
    }
    int changed = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        changed += sent[i] != reply[i] ? 1 : 0;
    }
    return changed == 1;
}

struct Rig;

// Between the engine and the faulty line: sees each reply as the engine wrote it and what the
// line did with it.
class ReplyTap final : public CForwardingLine {
public:
    ReplyTap(CSerial& line, Rig& rig) : CForwardingLine(line), m_rig(rig) {}
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
               std::uint32_t timeout) override;

private:
    Rig& m_rig;
};

// Between the faulty line and the port: every write must be the reply in flight, the next held
// reply, or noise.
class LineTap final : public CForwardingLine {
public:
    LineTap(CSerial& port, Rig& rig) : CForwardingLine(port), m_rig(rig) {}
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
               std::uint32_t timeout) override;

private:
    Rig& m_rig;
};

struct Rig {
    FakeSerial port;
    RecordingLog log;
    FixedClock clock;
    SilentBeeper beeper;
    QueuedClicks clicks;
    CLcgRandom random;
    CLcgRandom faultRandom;
    ManualTimer timer;
    LineTap lineTap{port, *this};
    CFaultyLine line{lineTap, log, clock, faultRandom, timer};
    ReplyTap replyTap{line, *this};
    CSimulator engine{EngineLinks{replyTap, log, clock, beeper, clicks, random}};
    FuzzRun run{port, timer, [this] { held.clear(); }};
    CController controller{engine, line, log, clock, {run, run, run}, 1000, timer};

    // Replies held back by the line, in the order they must reach the port.
    std::deque<Pending> held;
    // The reply being written, and where the log stood when it was.
    std::optional<std::string> inFlight;
    std::size_t inFlightLogFrom = 0;
    // Writes that were no reply, since the last look.
    std::size_t noiseWrites = 0;
};

const std::string kHeldFull =
    std::to_string(CFaultyLine::kMaxHeldReplies) + " replies held back already";

// A "Fault" line of the line itself that begins with `what` (received bytes may hold any text).
bool IsFault(std::string_view line, std::string_view what) {
    constexpr std::string_view kStampedFault = "12:00:05 - Fault: ";
    return line.starts_with(kStampedFault) && line.substr(kStampedFault.size()).starts_with(what);
}

bool HasFault(const std::vector<std::string>& lines, std::size_t from, std::string_view what) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (IsFault(lines[i], what)) {
            return true;
        }
    }
    return false;
}

long ReplyTap::Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
                     std::uint32_t timeout) {
    Rig& rig = m_rig;
    const std::string reply(static_cast<const char*>(data), size);
    Check(IsReplyForm(reply, DialectOfModel(rig.engine.m_nModel) == DialectId::kP3), "reply form");
    const LineFaults faults = rig.line.Faults();
    const bool anyHeld = !rig.held.empty();
    rig.inFlight = reply;
    rig.inFlightLogFrom = rig.log.lines.size();
    const long result = CForwardingLine::Write(data, size, written, overlapped, timeout);
    const std::size_t logFrom = rig.inFlightLogFrom;
    const bool corrupted = HasFault(rig.log.lines, logFrom, "reply corrupted to ");
    Check(!corrupted || faults.corruptPercent > 0, "corrupted without the fault");
    if (rig.inFlight) {
        rig.inFlight.reset();
        if (HasFault(rig.log.lines, logFrom, "muted, reply not sent")) {
            Check(faults.mute && *written == 0, "muted without the fault");
        } else if (HasFault(rig.log.lines, logFrom, "reply dropped")) {
            Check(faults.dropPercent > 0 && *written == 0, "dropped without the fault");
        } else if (HasFault(rig.log.lines, logFrom, kHeldFull)) {
            Check(rig.held.size() >= CFaultyLine::kMaxHeldReplies && *written == 0,
                  "dropped with room to hold it");
        } else {
            Check(HasFault(rig.log.lines, logFrom, "reply held back"), "a reply lost unlogged");
            Check(faults.delayMs > 0 || anyHeld, "held without the fault");
            rig.held.push_back({reply, corrupted});
        }
    } else {
        Check(!anyHeld || !rig.port.open, "a reply overtook a held one");
    }
    return result;
}

long LineTap::Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
                    std::uint32_t timeout) {
    Rig& rig = m_rig;
    const std::string sent(static_cast<const char*>(data), size);
    if (rig.inFlight) {
        const bool corrupted = HasFault(rig.log.lines, rig.inFlightLogFrom, "reply corrupted to ");
        Check(AsFaultMakesIt(sent, *rig.inFlight, corrupted), "a reply changed on its way");
        rig.inFlight.reset();
    } else if (!rig.held.empty() &&
               AsFaultMakesIt(sent, rig.held.front().bytes, rig.held.front().corrupted)) {
        rig.held.pop_front();
    } else {
        ++rig.noiseWrites;
    }
    return CForwardingLine::Write(data, size, written, overlapped, timeout);
}

// Each write that was no reply must be noise the log accounts for.
void CheckNoise(Rig& rig, std::size_t logFrom) {
    std::size_t logged = 0;
    for (std::size_t i = logFrom; i < rig.log.lines.size(); ++i) {
        logged += IsFault(rig.log.lines[i], "noise sent (") ? 1 : 0;
    }
    Check(logged == rig.noiseWrites, "a write to the port that no reply explains");
    rig.noiseWrites = 0;
}

// A command of the language with values the input picks; some out of range on purpose.
std::string CommandText(FuzzedDataProvider& input) {
    const auto number = [&input](int max) {
        return std::to_string(input.ConsumeIntegralInRange(0, max));
    };
    switch (input.ConsumeIntegralInRange(0, 26)) {
        case 0:
            return "hr " + number(320);
        case 1:
            return "hr auto";
        case 2:
            return "cadence " + number(220);
        case 3:
            return "cadence auto";
        case 4:
            return "bp " + number(320) + "/" + number(320);
        case 5:
            return "bp none";
        case 6:
            return "bp auto";
        case 7:
            return "pause";
        case 8:
            return "resume";
        case 9:
            return "step " + number(120);
        case 10:
            return "tick " + number(2000);
        case 11:
            return input.ConsumeBool() ? "mute on" : "mute off";
        case 12:
            return "delay " + number(3000);
        case 13:
            return "drop " + number(110);
        case 14:
            return "corrupt " + number(110);
        case 15:
            return "noise " + number(600);
        case 16:
            return "hangup " + number(3);
        case 17:
            return "faults off";
        case 18:
            return "mount";
        case 19:
            return "dismount";
        case 20:
            return "measure";
        case 21:
            return "status";
        case 22:
            return input.ConsumeBool() ? "rider uniform" : "rider physio age=50 fitness=150";
        case 23:
            return "quit";
        case 24:
            return "on station " + std::string(input.ConsumeBool() ? "H" : "W>100") +
                   " expect station W0 within " + number(5);
        case 25:
            return input.ConsumeBool() ? "on measurement measure"
                                       : "on measurement bp " + number(320) + "/" + number(320);
        default:
            // Any text at all, as a control socket may receive it.
            return input.ConsumeRandomLengthString(80);
    }
}

// A `step` of more than this many ticks is left out: it is slow only because it is long.
constexpr std::int32_t kStepLimit = 200;

bool Affordable(const ControlCommand& command) {
    if (command.trigger) {
        const ControlLine fired = ParseControlLine(command.trigger->command);
        return fired.command && Affordable(*fired.command);
    }
    return command.verb != ControlVerb::kStep || command.value <= kStepLimit;
}

void Execute(Rig& rig, const std::string& text) {
    const ControlLine parsed = ParseControlLine(text);
    if (parsed.command && !Affordable(*parsed.command)) {
        return;
    }
    const ControlResult result = rig.controller.Execute(text, SourceOfKind("socket"));
    const std::string reply = result.ReplyLine();
    if (!result.ok) {
        Check(reply.rfind("error: ", 0) == 0 && Printable(reply), "error reply");
    } else if (!result.data.empty()) {
        Check(IsWellFormedJson(result.data), "status JSON");
    } else {
        Check(reply == "ok", "ok reply");
    }
}

void Notify(Rig& rig) {
    do {
        rig.engine.OnSerialEvent(kSerialEventRxChar);
        Check(rig.engine.m_rxQueue.Size() <= kRxQueueLimit, "queue bound");
    } while (!rig.port.incoming.empty());
}

void PassTime(Rig& rig, std::uint64_t ms) {
    rig.timer.Advance(ms);
    if (!rig.port.open && rig.timer.now >= rig.run.backAtMs) {
        rig.port.open = true;
    }
}

void StartScenario(Rig& rig, std::string_view content) {
    ParsedScenario scenario = ParseScenario(content, "scenario");
    std::erase_if(scenario.lines,
                  [](const ScenarioLine& line) { return !Affordable(line.command); });
    for (const ScenarioLine& line : scenario.lines) {
        if (!line.atTick) {
            rig.controller.RunScenarioLine(line, scenario.file);
        }
    }
    rig.controller.StartTimeline(CScenarioTimeline(scenario.lines), scenario.file);
}

void Act(Rig& rig, FuzzedDataProvider& input) {
    const std::uint8_t action = input.ConsumeIntegral<std::uint8_t>();
    if (action < 100) {
        const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 300));
        // A station writes only to an open line.
        if (rig.port.open) {
            rig.port.incoming.insert(rig.port.incoming.end(), bytes.begin(), bytes.end());
            Notify(rig);
        }
    } else if (action < 170) {
        Execute(rig, CommandText(input));
    } else if (action < 200) {
        rig.controller.Tick();
    } else if (action < 225) {
        PassTime(rig, input.ConsumeIntegralInRange<std::uint64_t>(0, 4000));
    } else if (action < 240) {
        for (; rig.clicks.pending > 0; --rig.clicks.pending) {
            rig.engine.OnBnClickedMeasureBp();
        }
    } else {
        rig.engine.OnSerialEvent(kSerialEventError);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_nTick = 0;
    FuzzedDataProvider input(data, size);
    Rig rig;
    rig.faultRandom.Seed(input.ConsumeIntegral<std::uint32_t>());
    rig.engine.m_nModel = input.ConsumeIntegralInRange<std::int32_t>(-1, 2);
    std::size_t logFrom = 0;
    if (input.ConsumeBool()) {
        StartScenario(rig, input.ConsumeRandomLengthString(400));
        CheckNoise(rig, logFrom);
    }
    while (input.remaining_bytes() > 0 && !rig.run.quit) {
        logFrom = rig.log.lines.size();
        Act(rig, input);
        CheckNoise(rig, logFrom);
    }
    // Whatever is still held leaves once the faults are off.
    Execute(rig, "faults off");
    Check(rig.held.empty(), "replies left behind");
    return 0;
}
