// Commands carried out on the engine: replies, state, the "Ctrl" lines, and the owner's part.
#include "EngineFixture.h"
#include "control/Controller.h"
#include "support/ManualTimer.h"

namespace {

// One object serves as all three interfaces the controller is given; the fixture passes run, run,
// run. Calls end up in public fields that the tests read back, and port can be changed between two
// commands to close it, rename it or make it a device port. Fields such as ticking and periodMs
// keep just the latest value, while the vectors and counters add up over a whole test.
class RecordingRun final : public IRunClock, public IRunPort, public IRunObserver {
public:
    void SetTicking(bool on) override { ticking = on; }
    void SetTickPeriod(std::int32_t ms) override { periodMs = ms; }
    // Reports success and leaves the error string alone, so a hangup that gets as far as the run
    // is answered with "ok".
    bool HangUp(std::int32_t seconds, std::string&) override {
        hangUps.push_back(seconds);
        return true;
    }
    void Quit() override { ++quits; }
    PortState Port() const override { return port; }
    void ValuesChanged() override { ++refreshes; }
    void ReportScenarioError(const std::string& message) override {
        scenarioErrors.push_back(message);
    }
    void ReportTriggerError(const std::string& message) override {
        triggerErrors.push_back(message);
    }
    void ExpectationSettled(const ExpectationOutcome& outcome) override {
        outcomes.push_back(outcome);
    }

    bool ticking = true;
    std::int32_t periodMs = 1000;
    std::vector<std::int32_t> hangUps;
    int quits = 0;
    int refreshes = 0;
    PortState port{std::string("/run/ergo"), true};
    std::vector<std::string> scenarioErrors;
    std::vector<std::string> triggerErrors;
    std::vector<ExpectationOutcome> outcomes;
};

// Time stands still at 0 and a callback given to RunAfter is dropped, so work the faulty line puts
// off through this timer never takes place. The delay commands are therefore checked by reading
// the setting back, not by waiting for late bytes.
class NoTimer final : public ILoopTimer {
public:
    std::uint64_t NowMs() const override { return 0; }
    void RunAfter(std::uint32_t, std::function<void()>) override {}
};

// The controller's log: keeps each command carried out with the tick count it started at
// ("4 hr 103"), and hands every line on to the engine's log.
class StartedCommands final : public IOperationLog {
public:
    explicit StartedCommands(IOperationLog& next) : m_next(next) {}
    // Cuts the text after the marker and puts the current tick count before it: "12:00:05 - Ctrl:
    // hr 103" logged at tick 4 is kept as "4 hr 103". Lines without the marker are passed on but
    // not kept. The substring has to be taken before the line is moved into the next log.
    void AppendLog(std::string line) override {
        constexpr std::string_view kCtrl = " - Ctrl: ";
        const std::size_t at = line.find(kCtrl);
        if (at != std::string::npos && ticks) {
            started.push_back(std::to_string(ticks()) + " " + line.substr(at + kCtrl.size()));
        }
        m_next.AppendLog(std::move(line));
    }
    void ClearLog() override { m_next.ClearLog(); }

    // Stays empty until the owner sets it, because the controller that supplies the count is built
    // with a reference to this log and so comes later. While it is empty, AppendLog keeps nothing
    // but still forwards.
    std::function<std::uint64_t()> ticks;
    std::vector<std::string> started;

private:
    IOperationLog& m_next;
};

// Wires a controller to the engine from the base fixture, with a recording run and hand-moved
// time. Commands are logged through StartedCommands into the fixture's log, so a test can check
// either the tick a command started at or the full log line.
class ControllerTest : public EngineTest {
protected:
    ControllerTest() {
        faultRandom.Seed(3);
        commands.ticks = [this] { return controller.Ticks(); };
    }

    // Parses a scenario and starts it; lines for time 0 run inside this call. The ASSERT leaves
    // just this helper when parsing fails, so the calling test carries on after the reported
    // failure.
    void StartTimeline(const std::string& scenario) {
        const ParsedScenario parsed = ParseScenario(scenario, "s.txt");
        ASSERT_EQ(parsed.error, "");
        controller.StartTimeline(CScenarioTimeline(parsed.lines), parsed.file);
    }

    // Sends one command as if it came from the control socket and gives back the reply as a line.
    // Tests that look at an outcome's source rely on this "socket" kind.
    std::string Reply(const std::string& line) {
        return controller.Execute(line, SourceOfKind("socket")).ReplyLine();
    }
    std::vector<std::string> CtrlLines() const {
        std::vector<std::string> ctrl;
        for (const std::string& line : log.lines) {
            if (line.find(" - Ctrl: ") != std::string::npos) {
                ctrl.push_back(line);
            }
        }
        return ctrl;
    }

    CLcgRandom faultRandom;
    NoTimer timer;
    // The declaration order matters: this line takes references to faultRandom and timer above it,
    // and the controller at the end takes references to the line, the run, the commands log and
    // the wall timer, so each has to be declared before its user.
    CFaultyLine line{serial, log, clock, faultRandom, timer};
    RecordingRun run;
    StartedCommands commands{log};
    ManualTimer wall;
    CController controller{engine, line, commands, clock, {run, run, run}, 1000, wall};
};

TEST_F(ControllerTest, EachCommandRepliesAndChangesTheState) {
    struct Case {
        const char* line;
        const char* reply;
        std::function<bool(const CSimulator&, const RecordingRun&, const CFaultyLine&)> holds;
    };
    // The cases share one engine and run in order, so later ones depend on earlier ones. "mount"
    // leaves the cadence at 0 because "cadence 0" came first, and "cadence auto" then lets it go
    // to 60. The second "mount", "measure" and "dismount" are refused because the first already
    // took effect, and "faults off" has four settings to clear.
    const Case cases[] = {
        {"hr 185", "ok", [](auto& e, auto&, auto&) { return e.m_nHeartRate == 185; }},
        {"cadence 0", "ok", [](auto& e, auto&, auto&) { return e.m_nCadence == 0; }},
        {"mount", "ok", [](auto& e, auto&, auto&) { return e.m_bMounted && e.m_nCadence == 0; }},
        {"mount", "error: the rider is on the bicycle already",
         [](auto& e, auto&, auto&) { return e.m_bMounted; }},
        {"cadence auto", "ok", [](auto& e, auto&, auto&) { return e.m_nCadence == 60; }},
        {"bp 210/105", "ok",
         [](auto& e, auto&, auto&) {
             return e.Pins().bp == BpPin::kValue && e.Pins().systolic == 210;
         }},
        {"measure", "ok", [](auto& e, auto&, auto&) { return e.m_nBpState == 1; }},
        {"measure", "error: a measurement is running already",
         [](auto& e, auto&, auto&) { return e.m_nBpState == 1; }},
        {"pause", "ok", [](auto&, auto& r, auto&) { return !r.ticking; }},
        {"tick 10", "ok", [](auto&, auto& r, auto&) { return r.periodMs == 10; }},
        {"mute on", "ok", [](auto&, auto&, auto& l) { return l.Faults().mute; }},
        {"delay 250", "ok", [](auto&, auto&, auto& l) { return l.Faults().delayMs == 250; }},
        {"drop 30", "ok", [](auto&, auto&, auto& l) { return l.Faults().dropPercent == 30; }},
        {"corrupt 5", "ok", [](auto&, auto&, auto& l) { return l.Faults().corruptPercent == 5; }},
        {"faults off", "ok", [](auto&, auto&, auto& l) { return l.Faults() == LineFaults{}; }},
        {"hangup 2", "ok",
         [](auto&, auto& r, auto&) { return r.hangUps == std::vector<std::int32_t>{2}; }},
        {"dismount", "ok", [](auto& e, auto&, auto&) { return !e.m_bMounted; }},
        {"dismount", "error: no rider on the bicycle",
         [](auto& e, auto&, auto&) { return !e.m_bMounted; }},
        {"resume", "ok", [](auto&, auto& r, auto&) { return r.ticking; }},
        {"quit", "ok", [](auto&, auto& r, auto&) { return r.quits == 1; }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reply(c.line), c.reply) << c.line;
        EXPECT_TRUE(c.holds(engine, run, line)) << c.line;
    }
}

// Two of the six commands reach the log. "hr 130" is logged without its outer blanks and its
// comment, "status" is a query, "dismount" has no rider to take off, "jump" is unknown and "hr
// 301" is refused.
TEST_F(ControllerTest, CarriedOutCommandsAreLoggedAsGivenQueriesAndRefusalsAreNot) {
    Reply("  hr 130   # climbing");
    Reply("status");
    Reply("dismount");
    Reply("jump");
    Reply("hr 301");
    Reply("bp none");
    EXPECT_EQ(CtrlLines(),
              (std::vector<std::string>{"12:00:05 - Ctrl: hr 130", "12:00:05 - Ctrl: bp none"}));
}

// Behind a tap the rider's values are the real ergometer's: what would set them is refused
// without a "Ctrl" line, while the line's faults and the clock still take commands.
TEST_F(ControllerTest, ValuesFromTheDeviceRefuseTheRidersCommands) {
    controller.TakeValuesFromDevice();
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"mount", "error: values come from the bike"},
        {"dismount", "error: values come from the bike"},
        {"measure", "error: values come from the bike"},
        {"hr 185", "error: values come from the bike"},
        {"cadence auto", "error: values come from the bike"},
        {"bp none", "error: values come from the bike"},
        {"rider physio age=60", "error: values come from the bike"},
        {"corrupt 50", "ok"},
        {"mute on", "ok"},
        {"pause", "ok"},
        {"hangup 1", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reply(c.line), c.reply) << c.line;
    }
    EXPECT_FALSE(engine.m_bMounted);
    EXPECT_EQ(engine.Pins().heartRate, std::nullopt);
    // The four are the accepted commands at the end of the table: corrupt, mute, pause and hangup.
    // The seven refused ones add no line.
    EXPECT_EQ(CtrlLines().size(), 4u);
}

TEST_F(ControllerTest, ErrorsNameTheCommandAndChangeNothing) {
    const std::int32_t heartRate = engine.m_nHeartRate;
    for (const char* bad : {"hr 301", "hr", "hr fast", "jump", "noise 0", "tick 0"}) {
        const std::string reply = Reply(bad);
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // exact wording of each error is left open here.
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << bad << ": " << reply;
    }
    EXPECT_EQ(engine.m_nHeartRate, heartRate);
    // Has to come before the comment-only line below, so that it speaks for the refused commands
    // alone.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(Reply("# only a comment"), "ok");
}

TEST_F(ControllerTest, PausedClockOnlyMovesByStepsAndTheRepliesFollow) {
    // While paused, the two calls to Tick leave the count at 0. "step 3" then moves it to 3
    // despite the pause, and the ticks are done by the time "ok" comes back, so the power has
    // ramped to 75 and the station's next "B" is answered with that value.
    Reply("pause");
    controller.Tick();
    controller.Tick();
    EXPECT_EQ(controller.Ticks(), 0u);
    engine.m_nSetPower = 100;
    engine.m_bRamping = true;
    EXPECT_EQ(Reply("step 3"), "ok");
    EXPECT_EQ(controller.Ticks(), 3u);
    EXPECT_EQ(engine.m_nActualPower, 75);
    Receive("B\r");
    EXPECT_EQ(TakeSent(), "B075\r");
}

TEST_F(ControllerTest, StatusIsOneLineOfJsonWithTheState) {
    Reply("hr 140");
    Reply("bp none");
    Reply("delay 20");
    const std::string reply = Reply("status");
    ASSERT_EQ(reply.rfind("ok {", 0), 0u) << reply;
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    // Looks for separate parts, so the order of the fields is not fixed by this test. The commands
    // above show up in two places: "hr 140" as the value and as its pin, "bp none" as systolic 999
    // and as the pin "none". The cadence was not set, so its pin is null.
    for (const char* part :
         {R"("model":"Ergoline2.4K P10")", R"("tick":0)", R"("paused":false)", R"("tickMs":1000)",
          R"("heartRate":140)", R"("systolic":999)", R"("measuring":false)", R"("mounted":false)",
          R"("pinned":{"heartRate":140,"cadence":null,"bp":"none"})",
          R"("faults":{"mute":false,"delayMs":20,"dropPercent":0,"corruptPercent":0})",
          R"("port":{"path":"/run/ergo","open":true})"}) {
        EXPECT_NE(reply.find(part), std::string::npos) << part << " in " << reply;
    }
}

// A port path is bytes: whatever they are, the reply stays valid UTF-8 JSON.
TEST_F(ControllerTest, StatusIsValidJsonForAPortPathOfAnyBytes) {
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/run/\xE7\xAB\x99", "/run/\xE7\xAB\x99"},
        {"/run/\xFF\xC0x", "/run/\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"/run/\xE7\xAB", "/run/\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("/run/\"\\\t\x7F\0", 10), R"(/run/\"\\\u0009\u007F\u0000)"},
    };
    for (const auto& c : cases) {
        run.port.path = c.path;
        const std::string reply = Reply("status");
        EXPECT_NE(reply.find(R"("port":{"path":")" + c.shown + R"(","open":true})"),
                  std::string::npos)
            << reply;
    }
}

TEST_F(ControllerTest, ExpectationsJudgeTheStationsCommandsAndLogTheirOutcomes) {
    // The text keeps its double blank and loses its comment, and it appears in that form in the
    // outcome's log line below.
    EXPECT_EQ(Reply("expect station W>=100  within 3 # the load"), "ok");
    EXPECT_EQ(Reply("expect no station H for 2"), "ok");
    EXPECT_EQ(Reply("expect station B every 500ms"), "ok");
    EXPECT_EQ(Reply("expect station B within 5"), "ok");
    EXPECT_NE(Reply("status").find(R"("expectations":{"waiting":4,"passed":0,"failed":0})"),
              std::string::npos);
    TakeLines();
    // W50 is below 100 and settles nothing; W120 passes the first expectation. H breaks the second
    // one at once, without waiting for its 2 ticks to run out.
    Receive("W50\r");
    Receive("W120\r");
    Receive("H\r");
    // One millisecond past the 500ms limit, which is measured on the wall clock and not in ticks,
    // so the third expectation fails with an elapsed time of 501. The B received afterwards is too
    // late for it but still in time for "within 5".
    wall.Advance(501);
    controller.Tick();
    Receive("B\r");
    const std::vector<std::string> expectLines = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines) {
            if (line.find(" - Expect: ") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }();
    EXPECT_EQ(expectLines,
              (std::vector<std::string>{
                  "12:00:05 - Expect: station W>=100  within 3 passed",
                  "12:00:05 - Expect: no station H for 2 FAILED: H came at tick 0, 0.000 s wall "
                  "time after it was set",
                  "12:00:05 - Expect: station B every 500ms FAILED: no B came within 500ms (wall "
                  "clock) of it being set; no B came at all",
                  "12:00:05 - Expect: station B within 5 passed",
              }));
    ASSERT_EQ(run.outcomes.size(), 4u);
    for (const ExpectationOutcome& outcome : run.outcomes) {
        EXPECT_EQ(outcome.source, SourceOfKind("socket"));
    }
    EXPECT_EQ(run.outcomes[2].elapsedMs, 501u);
    EXPECT_NE(Reply("status").find(R"("expectations":{"waiting":0,"passed":2,"failed":2})"),
              std::string::npos);
}

TEST_F(ControllerTest, AP3LoadIsJudgedByItsLoadLineAndScenarioLinesNameTheirPlace) {
    // With this model the load arrives as two lines, "X" and then the number, and is judged once
    // the number is there. 120 settles nothing, 150 passes the first expectation without breaking
    // the limit of 200, and 250 fails the second one at tick 1.
    engine.m_nModel = 2;
    StartTimeline("at 0 expect station X>=150 within 10\nat 0 expect no station X>200 for 10\n");
    Receive("X\r120\r");
    Receive("X\r150\r");
    controller.Tick();
    Receive("X\r250\r");
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_TRUE(run.outcomes[0].passed);
    EXPECT_EQ(run.outcomes[0].source, (CommandSource{"scenario", "s.txt:1"}));
    EXPECT_FALSE(run.outcomes[1].passed);
    EXPECT_EQ(run.outcomes[1].reason, "X250 came at tick 1, 0.000 s wall time after it was set");
    EXPECT_EQ(run.outcomes[1].source, (CommandSource{"scenario", "s.txt:2"}));
    // The source still names the second scenario line, since that was the last command carried
    // out; commands from the station do not change it.
    EXPECT_EQ(controller.Source(), (CommandSource{"scenario", "s.txt:2"}));
}

TEST_F(ControllerTest, WhatWaitsAtTheEndOfTheRunIsSettledByItsKind) {
    Reply("expect station H within 5");
    Reply("expect reopen within 5s");
    Reply("expect no station H for 5");
    Reply("expect station W every 5");
    Receive("W10\r");
    controller.Tick();
    controller.StationOpened();
    Reply("expect reopen within 5s");
    // The first reopen was settled by StationOpened and is outcome 0. Ending the run settles the
    // other four in the order they were set: "within 5" and the second reopen fail because nothing
    // came, while "no station H" and "W every 5" pass because nothing had broken them yet. That
    // makes 3 passed and 2 failed.
    controller.EndExpectations();
    const ExpectationTally tally = controller.Expectations();
    EXPECT_EQ(tally.waiting, 0u);
    EXPECT_EQ(tally.passed, 3u);
    EXPECT_EQ(tally.failed, 2u);
    ASSERT_EQ(run.outcomes.size(), 5u);
    EXPECT_EQ(run.outcomes[0].expectation, "reopen within 5s");
    EXPECT_TRUE(run.outcomes[0].passed);
    EXPECT_EQ(
        run.outcomes[1].reason,
        "the run ended first, at tick 1, 0.000 s wall time after it was set; no H came at all");
    EXPECT_EQ(run.outcomes[4].reason,
              "the run ended first, at tick 1, 0.000 s wall time after it was set");
}

// Ticks until the measurement running now has ended; false when it never does.
bool TickUntilMeasured(CController& controller, const CSimulator& engine) {
    // The limit of 100 ticks keeps a measurement that never ends from hanging the test. With no
    // measurement running the result is true at once, so callers first assert that "measure" was
    // accepted.
    for (int i = 0; i < 100 && engine.m_nBpState != 0; ++i) {
        controller.Tick();
    }
    return engine.m_nBpState == 0;
}

TEST_F(ControllerTest, AMeasurementTriggerSetsItsExpectationEachTimeAMeasurementEnds) {
    EXPECT_EQ(Reply("on measurement expect station W0 within 3"), "ok");
    ASSERT_EQ(Reply("measure"), "ok");
    ASSERT_TRUE(TickUntilMeasured(controller, engine));
    const std::uint64_t ended = controller.Ticks();
    // The trigger fires within the tick that ends the measurement, so its command is logged with
    // that same tick count.
    EXPECT_EQ(commands.started.back(), std::to_string(ended) + " expect station W0 within 3");
    EXPECT_EQ(controller.Expectations().waiting, 1u);
    Receive("W0\r");
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_TRUE(run.outcomes[0].passed);
    EXPECT_EQ(run.outcomes[0].source, SourceOfKind("socket"));

    // The station that does not stop fails the next one.
    ASSERT_EQ(Reply("measure"), "ok");
    ASSERT_TRUE(TickUntilMeasured(controller, engine));
    // Four ticks take the expectation past its limit of 3. It was set 4 ticks before the present
    // count and the last W0 came at tick ended, which is why the message expects Ticks() - 4 -
    // ended.
    for (int i = 0; i < 4; ++i) {
        controller.Tick();
    }
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_FALSE(run.outcomes[1].passed);
    EXPECT_EQ(run.outcomes[1].reason,
              "nothing matching W0 came within 3 (simulated); no W came after it was set; the "
              "last W0 came " +
                  std::to_string(controller.Ticks() - 4 - ended) + " ticks before this was set");

    // A measurement the station cuts short ("F") has no result: nothing fires.
    ASSERT_EQ(Reply("measure"), "ok");
    controller.Tick();
    Receive("F\r");
    ASSERT_TRUE(TickUntilMeasured(controller, engine));
    EXPECT_EQ(controller.Expectations().waiting, 0u);
}

TEST_F(ControllerTest, AStationTriggerFiresAfterEachMatchingCommandHasBeenJudged) {
    EXPECT_EQ(Reply("on station W>100 expect station W0 within 5"), "ok");
    Receive("W50\r");
    EXPECT_EQ(controller.Expectations().waiting, 0u);
    // Each match sets an expectation of its own: W150 sets the first and W200 the second, without
    // settling the first. The one W0 further down passes both, and being no more than 100 it does
    // not fire the trigger again.
    Receive("W150\r");
    Receive("W200\r");
    // The command that fired it is not the one it waits for.
    EXPECT_EQ(controller.Expectations().waiting, 2u);
    EXPECT_EQ(CtrlLines().back(), "12:00:05 - Ctrl: expect station W0 within 5");
    EXPECT_EQ(controller.Source(), SourceOfKind("socket"));
    Receive("W0\r");
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_TRUE(run.outcomes[0].passed && run.outcomes[1].passed);
}

TEST_F(ControllerTest, ATimedTriggerIsArmedFromItsTimeAndNamesItsLine) {
    StartTimeline("at 2 on station H expect station B within 5\n");
    // The trigger exists only from tick 2 on. The H at tick 0 and the one at tick 1 find nothing
    // armed; the third H, after the second tick, sets one expectation, which EndExpectations then
    // settles.
    Receive("H\r");
    controller.Tick();
    Receive("H\r");
    EXPECT_EQ(controller.Expectations().waiting, 0u);
    controller.Tick();
    Receive("H\r");
    EXPECT_EQ(controller.Expectations().waiting, 1u);
    controller.EndExpectations();
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0].source, (CommandSource{"scenario", "s.txt:1"}));
    EXPECT_EQ(run.outcomes[0].expectation, "station B within 5");
}

TEST_F(ControllerTest, AFiringCountsAgainstTheCapAndARefusedOneIsReported) {
    ASSERT_EQ(Reply("on station H expect station W within 5 # each poll"), "ok");
    // Fills the waiting list to its limit so that the trigger's own expectation is the one too
    // many. A firing has no caller to reply to, so the refusal goes to ReportTriggerError with the
    // source and the trigger's text, and the count stays at the limit.
    for (std::size_t i = 0; i < CExpectations::kMaxWaiting; ++i) {
        ASSERT_EQ(Reply("expect station B within 5"), "ok");
    }
    Receive("H\r");
    EXPECT_EQ(run.triggerErrors,
              std::vector<std::string>{"socket: on station H expect station W within 5: 10000 "
                                       "expectations wait already"});
    EXPECT_EQ(controller.Expectations().waiting, CExpectations::kMaxWaiting);

    // Starts at 1 because the station trigger above already takes one place; after the loop the
    // next trigger is the one refused.
    for (std::size_t i = 1; i < CController::kMaxTriggers; ++i) {
        ASSERT_EQ(Reply("on measurement status"), "ok");
    }
    EXPECT_EQ(Reply("on measurement status"), "error: 1000 triggers are set already");
}

TEST_F(ControllerTest, AReopenCannotBeSeenOnADevicePort) {
    run.port.device = true;
    EXPECT_EQ(Reply("expect reopen within 5"),
              "error: a device port does not show when the station opens it");
    EXPECT_EQ(Reply("expect station H within 5"), "ok");
    EXPECT_EQ(controller.Expectations().waiting, 1u);
}

TEST_F(ControllerTest, TheStationsLineIsCheckedOnlyWhereItCanBeSeen) {
    struct WireNow final : public IWireTimer {
        std::uint64_t NowUs() const override { return 0; }
        void WakeAt(std::uint64_t, std::function<void()>) override {}
    } wire;
    CLineCheck check{serial, log, clock};
    CPacedLine paced{check, log, clock, wire};
    // The port is no device port here, yet the command is refused, because UseStationLine has not
    // been called.
    EXPECT_EQ(Reply("line check"), "error: a device port does not show the station's line settings")
        << "without a line that sees the station";
    controller.UseStationLine(check, paced);
    const std::string unseen = "error: a device port does not show the station's line settings";
    const struct {
        bool device;
        const char* command;
        std::string reply;
    } cases[] = {
        {true, "line check", unseen},
        {true, "line strict", unseen},
        {true, "expect line matches", unseen},
        {true, "line off", "ok"},
        {true, "pace on", "ok"},
        {false, "line strict", "ok"},
        {false, "line check", "ok"},
        {false, "expect line matches", "ok"},
    };
    // The device column decides the reply. On a device port whatever needs to see the station's
    // settings is refused, while switching the check off and pacing are still allowed. Order
    // counts too: "line check" follows "line strict", so the mode ends as kCheck, and "pace on"
    // lasts after the port changes.
    for (const auto& c : cases) {
        run.port.device = c.device;
        EXPECT_EQ(Reply(c.command), c.reply) << c.command << (c.device ? " on a device" : "");
    }
    EXPECT_EQ(check.Mode(), LineMode::kCheck);
    EXPECT_TRUE(paced.Pacing());

    check.Setup(2400, 8, kParityNone, kOneStopBit);
    // Cuts the station object out of the status, up to the first closing brace; this works as long
    // as the object holds no nested one. When the key is not found the whole status is returned,
    // so the failure shows it.
    const auto station = [this] {
        const std::string status = controller.Status();
        const std::size_t at = status.find("\"station\":");
        return at == std::string::npos ? status : status.substr(at, status.find('}', at) - at + 1);
    };
    EXPECT_EQ(station(), "\"station\":{\"open\":false,\"line\":null}");
    check.StationOpened();
    check.StationLineSeen({9600, true});
    EXPECT_EQ(station(), "\"station\":{\"open\":true,\"line\":\"9600 8N2\"}");
    // The check still holds 9600 8N2, but on a device port the status reports the station as
    // closed and its line as null.
    run.port.device = true;
    EXPECT_EQ(station(), "\"station\":{\"open\":false,\"line\":null}");
}

TEST_F(ControllerTest, PortCommandsNeedAnOpenPort) {
    run.port = {std::nullopt, false};
    EXPECT_EQ(Reply("hangup"), "error: the port is not open");
    EXPECT_EQ(Reply("noise 5"), "error: the port is not open");
    // The refusal comes before the run is asked, so no hangup is recorded.
    EXPECT_TRUE(run.hangUps.empty());
}

TEST_F(ControllerTest, NoiseIsAcknowledgedAsTheLogTellsWhatWentOut) {
    const struct {
        bool portRefuses;
        const char* acknowledgement;
        const char* faultLine;
    } cases[] = {
        {false, "5 random bytes sent", "12:00:05 - Fault: noise sent (5 of 5 bytes)"},
        {true, "0 of 5 random bytes sent", "12:00:05 - Fault: noise sent (0 of 5 bytes)"},
    };
    for (const auto& c : cases) {
        serial.failWrites = c.portRefuses;
        const ControlResult result = controller.Execute("noise 5", SourceOfKind("socket"));
        // The command counts as carried out even when the port takes none of the bytes. Only the
        // text tells how many went out, and it has to agree with the last log line.
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.text, c.acknowledgement);
        EXPECT_EQ(log.lines.back(), c.faultLine);
    }
}

TEST_F(ControllerTest, TimedScenarioLinesRunAfterTheTickThatReachesThem) {
    const ParsedScenario scenario =
        ParseScenario("at 2 hr 150\nat 0 mount\nat 3 measure\nat 3 measure\n", "s.txt");
    ASSERT_TRUE(scenario.error.empty()) << scenario.error;
    controller.StartTimeline(CScenarioTimeline(scenario.lines), scenario.file);
    EXPECT_TRUE(engine.m_bMounted) << "time 0 runs at once";
    controller.Tick();
    EXPECT_NE(engine.m_nHeartRate, 150);
    controller.Tick();
    EXPECT_EQ(engine.m_nHeartRate, 150);
    controller.Tick();
    EXPECT_EQ(engine.m_nBpState, 1);
    EXPECT_EQ(run.scenarioErrors,
              std::vector<std::string>{"line 4: a measurement is running already"});
}

TEST_F(ControllerTest, TimedStepsRunTheLinesTheirTicksReachAfterThemByTimeThenFileOrder) {
    StartTimeline(
        "at 1 step 3\n"
        "at 3 hr 103\n"
        "at 2 hr 102\n"
        "at 1 cadence 50\n"
        "at 4 step 2\n"
        "at 6 hr 106\n"
        "at 5 hr 105\n"
        "at 9 hr 109\n");
    // One tick sets off a chain. "step 3" starts at tick 1 and ends at 4, and only then do the
    // lines it passed run: cadence 50 (time 1), hr 102, hr 103 and "step 2" (time 4). That step
    // ends at 6, where hr 105 and hr 106 follow. The line for time 9 waits for three more ticks.
    controller.Tick();
    EXPECT_EQ(commands.started,
              (std::vector<std::string>{"1 step 3", "4 cadence 50", "4 hr 102", "4 hr 103",
                                        "4 step 2", "6 hr 105", "6 hr 106"}));
    EXPECT_EQ(controller.Ticks(), 6u);
    controller.Tick();
    controller.Tick();
    EXPECT_EQ(commands.started.size(), 7u);
    controller.Tick();
    EXPECT_EQ(commands.started.back(), "9 hr 109");
    EXPECT_EQ(engine.m_nHeartRate, 109);
    EXPECT_TRUE(run.scenarioErrors.empty());
}

TEST_F(ControllerTest, AStepGivenFromOutsideRunsEachTicksLinesBeforeTheNextTickAndItsReply) {
    StartTimeline(
        "at 2 step 2\n"
        "at 3 hr 103\n"
        "at 5 hr 105\n"
        "at 6 hr 106\n");
    Reply("pause");
    // Unlike a timed step, this one stops after each of its own ticks to run what is due. At tick
    // 2 it runs the timed "step 2", which moves on to 4 before hr 103 runs; its third tick then
    // makes 5 and runs hr 105. So 3 + 2 ticks have passed when "ok" comes back.
    EXPECT_EQ(Reply("step 3"), "ok");
    EXPECT_EQ(controller.Ticks(), 5u);
    EXPECT_EQ(commands.started, (std::vector<std::string>{"0 pause", "0 step 3", "2 step 2",
                                                          "4 hr 103", "5 hr 105"}));
    EXPECT_EQ(Reply("step"), "ok");
    EXPECT_EQ(commands.started.back(), "6 hr 106");
}

TEST_F(ControllerTest, LongTimelinesOfStepsRunEveryLineOnceWithoutNesting) {
    struct Case {
        const char* name;
        std::string scenario;
        int ticksGiven;
        std::uint64_t ticks;
        std::size_t commands;
    };
    std::string everyTick;
    for (int tick = 1; tick <= 20'000; ++tick) {
        everyTick += "at " + std::to_string(tick) + " step 1\n";
    }
    std::string allAtZero;
    for (int line = 0; line < 9'000; ++line) {
        allAtZero += "at 0 step\n";
    }
    // In the first case one tick starts 20,000 steps that each make the next line due, ending at
    // tick 20,001 with "quit". In the second, 9,000 steps are due at time 0, so StartTimeline
    // alone runs them and "quit" follows at tick 9,000. Running each line from within the previous
    // one would nest thousands of calls deep.
    const Case cases[] = {
        {"a step at every tick", everyTick + "at 20001 quit\n", 1, 20'001, 20'001},
        {"every step due at once", allAtZero + "at 9000 quit\n", 0, 9'000, 9'001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedScenario parsed = ParseScenario(c.scenario, "s.txt");
        ASSERT_EQ(parsed.error, "");
        StartedCommands started{log};
        // A new controller per case starts again from tick 0 and an empty timeline. The run is
        // shared with the fixture, which is why its quit count is reset below.
        CController fresh{engine, line, started, clock, {run, run, run}, 1000, wall};
        started.ticks = [&fresh] { return fresh.Ticks(); };
        run.quits = 0;
        fresh.StartTimeline(CScenarioTimeline(parsed.lines), parsed.file);
        for (int tick = 0; tick < c.ticksGiven; ++tick) {
            fresh.Tick();
        }
        EXPECT_EQ(fresh.Ticks(), c.ticks);
        EXPECT_EQ(started.started.size(), c.commands);
        EXPECT_EQ(started.started.back(), std::to_string(c.ticks) + " quit");
        EXPECT_EQ(run.quits, 1);
        EXPECT_TRUE(run.scenarioErrors.empty());
    }
}

}  // namespace

// Behind a tap or a replay the simulator's values are not the bike's: the same values, under
// "shadow", and the mode named; the rest of the state is where it always is.
TEST_F(ControllerTest, StatusBehindATapOrReplayShowsTheSimulatorsValuesAsTheShadows) {
    Reply("hr 140");
    Reply("mute on");
    const std::string usual = Reply("status");
    // Marks the cuts in the usual status. The search texts for "faults" and "tick" include the
    // comma before them and the one for "setLoad" does not, so the pieces can be joined again
    // without a doubled or lost comma.
    const std::size_t values = usual.find(R"("setLoad")");
    const std::size_t faults = usual.find(R"(,"faults")");
    ASSERT_NE(values, std::string::npos);
    ASSERT_NE(faults, std::string::npos);
    const std::size_t tick = usual.find(R"(,"tick")");
    // The expected text is built from the usual status for both modes, so the second call has to
    // replace the first mode and not add to it.
    for (const std::string mode : {"tap", "replay"}) {
        controller.ShowValuesAsShadow(mode);
        EXPECT_EQ(Reply("status"), usual.substr(0, tick) + R"(,"mode":")" + mode + '"' +
                                       usual.substr(tick, values - tick) + R"("shadow":{)" +
                                       usual.substr(values, faults - values) + '}' +
                                       usual.substr(faults))
            << mode;
    }
}
