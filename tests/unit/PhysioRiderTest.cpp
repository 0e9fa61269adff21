// The physiological rider against the relations it is built from, and inside the simulator.
#include <algorithm>
#include <cmath>
#include <limits>

#include "EngineFixture.h"
#include "engine/rider/PhysioRider.h"

namespace {

// One second at a time, as the tick runs it.
void Ride(CPhysioRider& rider, std::int32_t watts, int seconds, bool pedalling = true) {
    for (int s = 0; s < seconds; ++s) {
        rider.Advance(watts, pedalling);
    }
}

TEST(PhysioRider, RelationsOfTheLiterature) {
    // The two ages fix the slope: ten years cost 7 beats, or 0.7 a year.
    EXPECT_DOUBLE_EQ(PredictedMaxHeartRate(40), 180.0);
    EXPECT_DOUBLE_EQ(PredictedMaxHeartRate(50), 173.0);
    // 7.0 + 10.8 * 150 / 75 = 28.6; with no load only the 7.0 remains.
    EXPECT_DOUBLE_EQ(CyclingOxygenUptake(150, 75), 28.6);
    EXPECT_DOUBLE_EQ(CyclingOxygenUptake(0, 75), 7.0);
    CPhysioRider rider(PhysioProfile{});
    // A single second is enough, as the METs follow the load at once and, unlike the heart rate,
    // do not lag behind it. 100 W at 75 kg gives 21.4 / 3.5, about 6.1 METs.
    Ride(rider, 100, 1);
    EXPECT_DOUBLE_EQ(rider.Mets(), (7.0 + 10.8 * 100 / 75) / 3.5);
    Ride(rider, 100, 1, false);
    EXPECT_DOUBLE_EQ(rider.Mets(), 1.0) << "off the pedals is rest";
}

TEST(PhysioRider, SettlesAtTheSteadyStateOfTheLoad) {
    // The share of the heart-rate reserve is the share of the oxygen-uptake reserve: with the
    // default profile (173 max, 70 at rest, 200 W at the most, 75 kg).
    const struct {
        std::int32_t watts;
        bool pedalling;
        // The 103 is 173 - 70, and 32.3 is the uptake at 200 W less that at rest: 7.0 + 28.8 -
        // 3.5. At 100 W the share is 17.9 / 32.3, which gives about 127. Loads above the rider's
        // limit stay at the maximum, and a negative load counts as 0 W.
        double heartRate;
    } cases[] = {
        {0, false, 70.0},
        {0, true, 70.0 + 103.0 * 3.5 / 32.3},
        {100, true, 70.0 + 103.0 * 17.9 / 32.3},
        {200, true, 173.0},
        {5000, true, 173.0},
        {-50, true, 70.0 + 103.0 * 3.5 / 32.3},
    };
    for (const auto& c : cases) {
        CPhysioRider rider(PhysioProfile{});
        // Long enough to settle, more than eight time constants of 70 s, yet short of the ten
        // minutes after which hard work makes the heart rate drift upwards.
        Ride(rider, c.watts, 590, c.pedalling);
        EXPECT_NEAR(rider.TrueHeartRate(), c.heartRate, 0.05) << c.watts << " W";
    }
}

TEST(PhysioRider, FollowsAStepWithTheTimeConstantAndRecoversFast) {
    CPhysioRider rider(PhysioProfile{});
    Ride(rider, 25, 590);
    const double before = rider.TrueHeartRate();
    const double after = SteadyHeartRate(PhysioProfile{}, 150);
    // One time constant, after which 1 - 1/e of the step, about 63 %, must be done.
    Ride(rider, 150, 70);
    EXPECT_NEAR((rider.TrueHeartRate() - before) / (after - before), 1.0 - std::exp(-1.0), 0.01);

    // Recovery from the end of a test: what a monitor reads falls by more than 12 in a minute.
    Ride(rider, 150, 400);
    ScriptedRandom random;
    random.fallback.Seed(3);
    // A reading carries random scatter around the true rate, hence the fixed seed above and the
    // wide tolerance below.
    const std::int32_t peak = rider.HeartRate(random);
    Ride(rider, 0, 60);
    EXPECT_GT(peak - rider.HeartRate(random), 12);
    // From about 150 towards roughly 80, the rate at 0 W on the pedals, 60 s cover 58 % of the
    // way, or some 40 beats.
    EXPECT_NEAR(peak - rider.HeartRate(random), (after - 80.0) * (1.0 - std::exp(-60.0 / 70.0)),
                5.0);
}

TEST(PhysioRider, DriftsSlowlyAfterTenMinutesOfHardWorkAndNoFurther) {
    // A limit of 300 W puts the steady rate at 200 W near 141, which leaves room to drift; with
    // the default 200 W the rider would already be at the maximum.
    const PhysioProfile fit{.fitnessWatts = 300};
    CPhysioRider rider(fit);
    Ride(rider, 200, 600);
    const double settled = rider.TrueHeartRate();
    EXPECT_NEAR(settled, SteadyHeartRate(fit, 200), 0.1);
    // The second ten minutes are the first with drift, so about 1 bpm a minute adds up to 10.
    Ride(rider, 200, 600);
    EXPECT_NEAR(rider.TrueHeartRate() - settled, 10.0, 1.5) << "about 1 bpm a minute";
    Ride(rider, 200, 3600);
    // The drift ends 15 % above the steady rate or at the maximum heart rate, whichever is lower:
    // here about 162, below 173.
    EXPECT_NEAR(rider.TrueHeartRate(), std::min(1.15 * SteadyHeartRate(fit, 200), 173.0), 0.01);

    // A light load does not drift.
    CPhysioRider easy(fit);
    Ride(easy, 60, 1800);
    EXPECT_NEAR(easy.TrueHeartRate(), SteadyHeartRate(fit, 60), 0.01);
}

TEST(PhysioRider, SystolicRisesPerMetDiastolicStaysOrFalls) {
    const struct {
        PressureResponse response;
        double leastPerMet, mostPerMet;
    } cases[] = {
        {PressureResponse::kNormal, 5.0, 8.0},
        {PressureResponse::kHypertensive, 10.0, 20.0},
    };
    for (const auto& c : cases) {
        const PhysioProfile profile{.response = c.response};
        CPhysioRider rider(profile);
        // Off the pedals the rider is at 1 MET, the base from which the rise per MET is taken
        // below.
        Ride(rider, 0, 10, false);
        const double restSystolic = rider.TrueSystolic();
        Ride(rider, 150, 600);
        // 150 W is about 8.2 METs, so the rise is divided by 7.2. A hypertensive rider must
        // therefore gain at least 72 mmHg.
        const double perMet = (rider.TrueSystolic() - restSystolic) / (rider.Mets() - 1.0);
        EXPECT_GE(perMet, c.leastPerMet);
        EXPECT_LE(perMet, c.mostPerMet);
        EXPECT_LE(rider.TrueDiastolic(), 80.0);
        EXPECT_GE(rider.TrueDiastolic(), 74.0);
        if (c.response == PressureResponse::kHypertensive) {
            EXPECT_GE(rider.TrueSystolic(), 210.0) << "at a moderate load, 8 METs";
        }
    }
}

TEST(PhysioRider, CadenceHeldNearSixtyFallsNearTheMaximum) {
    CPhysioRider rider(PhysioProfile{});
    ScriptedRandom random;
    // The default rider's limit is 200 W. At 170 W the cadence still holds 60, give or take 2, and
    // only at the limit does it drop to around 45.
    for (const auto& [watts, least, most] :
         {std::tuple{100, 58, 62}, std::tuple{170, 58, 62}, std::tuple{200, 43, 47}}) {
        Ride(rider, watts, 1);
        // Readings vary from draw to draw, so many are taken at each load.
        for (int i = 0; i < 50; ++i) {
            const std::int32_t cadence = rider.Cadence(random);
            EXPECT_GE(cadence, least) << watts << " W";
            EXPECT_LE(cadence, most) << watts << " W";
        }
    }
}

TEST(PhysioRider, ReadingsNeverLeaveTheirRanges) {
    const PhysioProfile extremes[] = {
        {.age = 15,
         .weightKg = 30,
         .restHeartRate = 120,
         .restSystolic = 220,
         .restDiastolic = 130,
         .fitnessWatts = 600,
         .response = PressureResponse::kHypertensive},
        {.age = 100,
         .weightKg = 250,
         .restHeartRate = 30,
         .restSystolic = 80,
         .restDiastolic = 40,
         .fitnessWatts = 30},
    };
    for (const PhysioProfile& profile : extremes) {
        // The integer limits make sure that no load, however absurd, overflows on its way to a
        // reading.
        for (const std::int32_t watts : {std::numeric_limits<std::int32_t>::min(), 0, 600,
                                         std::numeric_limits<std::int32_t>::max()}) {
            CPhysioRider rider(profile);
            ScriptedRandom random;
            for (int second = 0; second < 1200; ++second) {
                rider.Advance(watts, true);
                // Alternates the lowest and the highest draw, which pushes the readings to both
                // ends of their scatter.
                random.script = {second % 2 == 0 ? 0 : kRandomMax};
                const std::int32_t heartRate = rider.HeartRate(random);
                EXPECT_GE(heartRate, 0);
                EXPECT_LE(heartRate, 300);
                // Set anew, so that the cadence gets an extreme draw too, whatever the heart rate
                // has used up.
                random.script = {second % 2 == 0 ? 0 : kRandomMax};
                const std::int32_t cadence = rider.Cadence(random);
                EXPECT_GE(cadence, 1) << "a pedalling rider keeps pedalling";
                EXPECT_LE(cadence, 200);
                const Pressure bp = rider.BloodPressure(random);
                EXPECT_GE(bp.diastolic, 0);
                EXPECT_LE(bp.diastolic, bp.systolic);
                EXPECT_LE(bp.systolic, 300);
            }
        }
    }
}

// The simulator with a physiological rider on the bicycle at a constant load.
class PhysioSimulation : public EngineTest {
protected:
    PhysioSimulation() {
        random.fallback.Seed(7);
        engine.UseRider(PhysioProfile{});
        engine.m_bMounted = true;
        engine.OnBnClickedMount();
        // Set and actual power start out equal, so there is no gap to ramp over.
        engine.m_nSetPower = 100;
        engine.m_nActualPower = 100;
    }
    struct Sample {
        std::int32_t heartRate, cadence, systolic, diastolic;
        // Lets whole courses be compared as vectors.
        bool operator==(const Sample&) const = default;
    };
    // Starts a pressure measurement at ticks 0, 100, 200 and so on, counted from the start of each
    // call, and records the shown values after each tick.
    std::vector<Sample> Run(int ticks) {
        std::vector<Sample> samples;
        for (int tick = 0; tick < ticks; ++tick) {
            if (tick % 100 == 0) {
                engine.OnBnClickedMeasureBp();
            }
            engine.OnTimer();
            samples.push_back(
                {engine.m_nHeartRate, engine.m_nCadence, engine.m_nSystolic, engine.m_nDiastolic});
        }
        return samples;
    }
};

TEST_F(PhysioSimulation, HeartRateEveryFifthTickMeasuredPressureIsTheRidersThen) {
    std::int32_t shown = engine.m_nHeartRate;
    for (int tick = 0; tick < 400; ++tick) {
        engine.OnTimer();
        // The heart rate may change only at ticks 0, 5, 10 and so on; on the others it must equal
        // the value of the tick before.
        if (tick % 5 != 0) {
            EXPECT_EQ(engine.m_nHeartRate, shown) << "tick " << tick;
        }
        shown = engine.m_nHeartRate;
        EXPECT_GE(engine.m_nCadence, 57);
        EXPECT_LE(engine.m_nCadence, 63);
    }
    EXPECT_NEAR(shown, engine.PhysioRider()->TrueHeartRate(), 2.5);
    engine.OnBnClickedMeasureBp();
    // A measurement runs over several ticks, and its result is compared only once the state is
    // back at 0.
    while (engine.m_nBpState != 0) {
        engine.OnTimer();
    }
    EXPECT_NEAR(engine.m_nSystolic, engine.PhysioRider()->TrueSystolic(), 4.5);
    EXPECT_NEAR(engine.m_nDiastolic, engine.PhysioRider()->TrueDiastolic(), 3.5);
    EXPECT_GT(engine.m_nSystolic, 140) << "at 6 METs";
}

TEST_F(PhysioSimulation, SameSeedSameCourseAnotherSeedAnother) {
    const std::vector<Sample> first = Run(600);
    // The tick counter is global and survives the first run. It decides when values refresh, so it
    // has to start over together with the rider and the seed for the courses to match.
    g_nTick = 0;
    engine.UseRider(PhysioProfile{});
    random.fallback.Seed(7);
    EXPECT_EQ(Run(600), first);
    g_nTick = 0;
    engine.UseRider(PhysioProfile{});
    // Only the seed differs from the first run, so the difference has to come from the draws.
    random.fallback.Seed(8);
    EXPECT_NE(Run(600), first);
}

TEST_F(PhysioSimulation, PinsOverrideTheRiderAndUnpinningShowsItAgain) {
    Run(300);
    engine.PinHeartRate(99);
    engine.PinCadence(0);
    engine.PinBloodPressure(BpPin::kValue, 250, 70);
    const std::vector<Sample> pinned = Run(300);
    for (const Sample& sample : pinned) {
        EXPECT_EQ(sample.heartRate, 99);
        EXPECT_EQ(sample.cadence, 0);
    }
    // A pinned pressure shows only through a measurement, so the last sample is checked, not every
    // one.
    EXPECT_EQ(pinned.back().systolic, 250);
    EXPECT_EQ(pinned.back().diastolic, 70);
    engine.PinHeartRate(std::nullopt);
    engine.PinCadence(std::nullopt);
    // No tick has run since the pins were removed, so the rider's own values must be back at once.
    EXPECT_NEAR(engine.m_nHeartRate, engine.PhysioRider()->TrueHeartRate(), 2.5);
    EXPECT_GE(engine.m_nCadence, 57) << "the hidden cadence kept its course";
}

TEST_F(PhysioSimulation, BackToTheUniformDrawsAtOnce) {
    engine.UseRider(std::nullopt);
    EXPECT_FALSE(engine.PhysioRider());
    // One draw each for heart rate and cadence; the highest gives the top of the uniform ranges,
    // 120 and 65.
    random.script = {kRandomMax, kRandomMax};
    engine.OnTimer();
    EXPECT_EQ(engine.m_nHeartRate, 120);
    EXPECT_EQ(engine.m_nCadence, 65);
}

}  // namespace
