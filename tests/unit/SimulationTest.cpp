/*
 * Drives the engine one OnTimer call at a time with scripted random draws and checks the load
 * ramp, the blood pressure measurement, the heart rate and the cadence. Draws are used up in
 * order, so a test loads the script before the call that takes them. The tick counter g_nTick is a
 * global outside the engine, and tests set it by hand when a heart-rate draw would upset the
 * script. Measurements asked for by the station are posted as clicks and start only when the
 * posted clicks are run.
 */
#include "EngineFixture.h"

namespace {

class SimulationTest : public EngineTest {
protected:
    // Heart-rate and cadence draws are taken from the scripted source too; keep them out of the
    // way by starting past tick 0 with nobody on the bicycle.
    void SkipHeartRateTick() { g_nTick = 1; }
};

struct RampCase {
    std::int32_t actual;
    std::int32_t set;
    std::vector<std::int32_t> ticks;  // actual load after each tick
    int clearedAfter;                 // ticks until the flag is clear
};

// The load moves by 25 or by what is left, if that is less: 25 to 110 goes 50, 75, 100, 110. Equal
// loads still need one tick to clear the flag. The last two rows sit at the ends of the 32-bit
// range, where a full second step from 2147483625 would overflow. The minimum is written as a
// subtraction because 2147483648 does not fit an int before the minus applies.
TEST_F(SimulationTest, RampMovesBy25AndMeetsTheSetLoad) {
    const RampCase cases[] = {
        {25, 100, {50, 75, 100}, 3},
        {25, 110, {50, 75, 100, 110}, 4},
        {100, 30, {75, 50, 30}, 3},
        {40, 40, {40}, 1},
        {2147483600, 2147483647, {2147483625, 2147483647}, 2},
        {-2147483600, -2147483647 - 1, {-2147483625, -2147483647 - 1}, 2},
    };
    for (const RampCase& c : cases) {
        engine.m_nActualPower = c.actual;
        engine.m_nSetPower = c.set;
        engine.m_bRamping = true;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            engine.OnTimer();
            EXPECT_EQ(engine.m_nActualPower, c.ticks[i]) << c.actual << "->" << c.set;
            // i + 1 ticks have run by now, so with clearedAfter 3 the flag is expected to be true,
            // true, false.
            EXPECT_EQ(engine.m_bRamping, static_cast<int>(i) + 1 < c.clearedAfter);
        }
    }
}

// A gap between the two loads is not enough to start a ramp; the flag has to be set.
TEST_F(SimulationTest, WithoutTheFlagTheLoadStays) {
    engine.m_nActualPower = 10;
    engine.m_nSetPower = 100;
    engine.OnTimer();
    EXPECT_EQ(engine.m_nActualPower, 10);
}

// The cuff climbs to top in whole steps and comes down the same way, which fixes resultTick: 180 /
// 12 is 15 ticks each way, so 30. Likewise 198 / 9 gives 44 and 200 / 8 gives 50.
struct Course {
    int lengthDraw;
    int peakDraw;
    std::int32_t step;
    std::int32_t top;
    int resultTick;
};

TEST_F(SimulationTest, MeasurementCourseTickByTick) {
    for (const Course c : {Course{0, 0, 12, 180, 30}, Course{16384, 16384, 9, 198, 44},
                           Course{32767, 32767, 8, 200, 50}}) {
        SkipHeartRateTick();
        beeper.tones.clear();
        // These two draws are taken when the measurement starts. The results are drawn only at its
        // end, so the script is replaced in between.
        random.script = {c.lengthDraw, c.peakDraw};
        engine.OnBnClickedMeasureBp();
        EXPECT_EQ(engine.m_nBpStep, c.step);
        EXPECT_EQ(beeper.tones, (std::vector<RecordingBeeper::Tone>{{500, 200}}));
        random.script = {32767, 32767};  // results: systolic 140, diastolic 110
        std::int32_t top = 0;
        int tick = 0;
        std::int32_t expected = 0;
        bool deflating = false;
        while (engine.m_nBpState != 0) {
            g_nTick = 1;  // no heart-rate draw in between
            engine.OnTimer();
            ++tick;
            if (tick < c.resultTick) {
                expected += deflating ? -c.step : c.step;
                // The turn is noted after the step is added, so the top is seen for one tick and
                // the descent starts on the next: 168, 180, 168.
                if (!deflating && expected >= c.top) {
                    deflating = true;
                }
                EXPECT_EQ(engine.m_nCuffPressure, expected) << "tick " << tick;
                EXPECT_EQ(engine.m_nSystolic, kNoValue);
            }
            top = std::max(top, engine.m_nCuffPressure);
            // Also bounds the loop, which would run forever if the state never went back to 0.
            ASSERT_LE(tick, 60);
        }
        EXPECT_EQ(tick, c.resultTick);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(engine.m_nCuffPressure, 0);
        EXPECT_EQ(engine.m_nSystolic, 140);
        EXPECT_EQ(engine.m_nDiastolic, 110);
        EXPECT_EQ(beeper.tones, (std::vector<RecordingBeeper::Tone>{{500, 200}, {1000, 500}}));
    }
}

// With both starting draws at 0 the course takes 30 ticks, so the loop below ends exactly when the
// results appear.
TEST_F(SimulationTest, LowestDrawsGiveTheLowestResults) {
    SkipHeartRateTick();
    random.script = {0, 0};
    engine.OnBnClickedMeasureBp();
    random.script = {0, 0};
    for (int i = 0; i < 30; ++i) {
        g_nTick = 1;
        engine.OnTimer();
    }
    EXPECT_EQ(engine.m_nSystolic, 110);
    EXPECT_EQ(engine.m_nDiastolic, 90);
}

TEST_F(SimulationTest, MeasurementRequestDuringAMeasurementChangesNothing) {
    random.script = {0, 0};
    engine.OnBnClickedMeasureBp();
    engine.OnTimer();
    const std::int32_t cuff = engine.m_nCuffPressure;
    // The count of draws taken reveals a restart even if the new draws happened to give the same
    // course.
    const int drawn = random.drawn;
    engine.OnBnClickedMeasureBp();
    Receive("S\r");
    RunPostedClicks();
    EXPECT_EQ(engine.m_nCuffPressure, cuff);
    EXPECT_EQ(random.drawn, drawn);
    EXPECT_EQ(beeper.tones.size(), 1u);
}

// Both S commands post a click. The first click starts the measurement and the second finds it
// running, hence a single tone.
TEST_F(SimulationTest, StationStartsAMeasurementAfterTheCommand) {
    engine.m_nStartLoad = 50;
    Receive("S\rS\r");
    EXPECT_EQ(engine.m_nBpState, 0) << "the click runs after the command, not inside it";
    EXPECT_EQ(clicks.pending, 2);
    RunPostedClicks();
    EXPECT_EQ(engine.m_nBpState, 1);
    EXPECT_EQ(beeper.tones.size(), 1u);
    EXPECT_EQ(engine.m_nSetPower, 50);
}

TEST_F(SimulationTest, HeartRateOnEveryFifthTickFromTheFirst) {
    random.script.assign(100, 32767);
    std::vector<int> renewedAt;
    for (int tick = 1; tick <= 16; ++tick) {
        // Cleared before each tick, since a renewed rate would otherwise look the same as the old
        // 120.
        engine.m_nHeartRate = 0;
        engine.OnTimer();
        if (engine.m_nHeartRate != 0) {
            EXPECT_EQ(engine.m_nHeartRate, 120);
            renewedAt.push_back(tick);
        }
    }
    EXPECT_EQ(renewedAt, (std::vector<int>{1, 6, 11, 16}));
}

TEST_F(SimulationTest, MountAndDismount) {
    SkipHeartRateTick();
    // The handler acts on this flag and does not toggle it, so the flag is set before each click.
    engine.m_bMounted = true;
    engine.OnBnClickedMount();
    EXPECT_EQ(engine.m_nCadence, 60);
    EXPECT_EQ(engine.MountCaption(), "不登");
    random.script = {0};
    engine.OnTimer();
    EXPECT_EQ(engine.m_nCadence, 55);
    engine.m_bMounted = false;
    engine.OnBnClickedMount();
    EXPECT_EQ(engine.m_nCadence, 0);
    EXPECT_EQ(engine.MountCaption(), "登车");
    // Once nobody is mounted, a tick must leave the cadence at 0 and take no draw for it.
    const int drawn = random.drawn;
    engine.OnTimer();
    EXPECT_EQ(engine.m_nCadence, 0);
    EXPECT_EQ(random.drawn, drawn);
}

TEST_F(SimulationTest, SameSeedSameRun) {
    auto run = [](std::uint32_t seed) {
        FakeSerial port;
        CapturingLog lines;
        FixedClock fixed;
        RecordingBeeper tones;
        QueuedClicks posted;
        CLcgRandom lcg;
        lcg.Seed(seed);
        // The counter outlives the engine of the previous run. Without this reset the next run
        // would start at another point of the five-tick heart-rate cycle and differ even with the
        // same seed.
        g_nTick = 0;
        CSimulator sim{EngineLinks{port, lines, fixed, tones, posted, lcg}};
        sim.m_bMounted = true;
        sim.OnBnClickedMount();
        sim.OnBnClickedMeasureBp();
        std::vector<std::int32_t> trace;
        for (int i = 0; i < 60; ++i) {
            sim.OnTimer();
            trace.insert(trace.end(), {sim.m_nCuffPressure, sim.m_nSystolic, sim.m_nDiastolic,
                                       sim.m_nHeartRate, sim.m_nCadence});
        }
        return trace;
    };
    // Each trace holds five values for each of 60 ticks, so a difference at a single tick is
    // enough to tell two runs apart.
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

}  // namespace
