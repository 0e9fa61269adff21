// Commands carried out on the engine: replies, state, the "Ctrl" lines, and the owner's part.
#include "EngineFixture.h"
#include "control/Controller.h"

namespace {

class RecordingRun final : public IRunControl {
public:
    void SetTicking(bool on) override { ticking = on; }
    void SetTickPeriod(std::int32_t ms) override { periodMs = ms; }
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

    bool ticking = true;
    std::int32_t periodMs = 1000;
    std::vector<std::int32_t> hangUps;
    int quits = 0;
    int refreshes = 0;
    PortState port{std::string("/run/ergo"), true};
    std::vector<std::string> scenarioErrors;
};

class NoTimer final : public IReplyTimer {
public:
    std::uint64_t NowMs() const override { return 0; }
    void RunAfter(std::uint32_t, std::function<void()>) override {}
};

class ControllerTest : public EngineTest {
protected:
    ControllerTest() { faultRandom.Seed(3); }

    std::string Reply(const std::string& line) { return controller.Execute(line).ReplyLine(); }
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
    CFaultyLine line{serial, log, clock, faultRandom, timer};
    RecordingRun run;
    CController controller{engine, line, log, clock, run, 1000};
};

TEST_F(ControllerTest, EachCommandRepliesAndChangesTheState) {
    struct Case {
        const char* line;
        const char* reply;
        std::function<bool(const CSimulator&, const RecordingRun&, const CFaultyLine&)> holds;
    };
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

TEST_F(ControllerTest, ErrorsNameTheCommandAndChangeNothing) {
    const std::int32_t heartRate = engine.m_nHeartRate;
    for (const char* bad : {"hr 301", "hr", "hr fast", "jump", "noise 0", "tick 0"}) {
        const std::string reply = Reply(bad);
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << bad << ": " << reply;
    }
    EXPECT_EQ(engine.m_nHeartRate, heartRate);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(Reply("# only a comment"), "ok");
}

TEST_F(ControllerTest, PausedClockOnlyMovesByStepsAndTheRepliesFollow) {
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
    for (const char* part :
         {R"("model":"Ergoline2.4K P10")", R"("tick":0)", R"("paused":false)", R"("tickMs":1000)",
          R"("heartRate":140)", R"("systolic":999)", R"("measuring":false)", R"("mounted":false)",
          R"("pinned":{"heartRate":140,"cadence":null,"bp":"none"})",
          R"("faults":{"mute":false,"delayMs":20,"dropPercent":0,"corruptPercent":0})",
          R"("port":{"path":"/run/ergo","open":true})"}) {
        EXPECT_NE(reply.find(part), std::string::npos) << part << " in " << reply;
    }
}

TEST_F(ControllerTest, PortCommandsNeedAnOpenPort) {
    run.port = {std::nullopt, false};
    EXPECT_EQ(Reply("hangup"), "error: the port is not open");
    EXPECT_EQ(Reply("noise 5"), "error: the port is not open");
    EXPECT_TRUE(run.hangUps.empty());
}

TEST_F(ControllerTest, TimedScenarioLinesRunAfterTheTickThatReachesThem) {
    const ParsedScenario scenario =
        ParseScenario("at 2 hr 150\nat 0 mount\nat 3 measure\nat 3 measure\n", "s.txt");
    ASSERT_TRUE(scenario.error.empty()) << scenario.error;
    controller.StartTimeline(CScenarioTimeline(scenario.lines));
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

}  // namespace
