// Pinned values: they show at once, and every value that is not pinned follows the same course
// as the same seed without pins.
#include <functional>

#include "EngineFixture.h"

namespace {

struct Sample {
    std::int32_t heartRate, cadence, cuff, systolic, diastolic;
    bool operator==(const Sample&) const = default;
};

// One course from tick 0 with a fixed seed: the rider mounts, a measurement starts at tick 3 and
// again at tick 70; `steer` is called before every tick with the tick's number.
struct Course {
    std::vector<Sample> samples;
    int draws = 0;
};

Course Simulate(const std::function<void(CSimulator&, int)>& steer) {
    FakeSerial port;
    CapturingLog lines;
    FixedClock fixed;
    RecordingBeeper tones;
    QueuedClicks posted;
    ScriptedRandom random;
    random.fallback.Seed(11);
    g_nTick = 0;
    CSimulator sim{EngineLinks{port, lines, fixed, tones, posted, random}};
    sim.m_bMounted = true;
    sim.OnBnClickedMount();
    Course run;
    for (int tick = 0; tick < 140; ++tick) {
        if (tick == 3 || tick == 70) {
            sim.OnBnClickedMeasureBp();
        }
        steer(sim, tick);
        sim.OnTimer();
        run.samples.push_back({sim.m_nHeartRate, sim.m_nCadence, sim.m_nCuffPressure,
                               sim.m_nSystolic, sim.m_nDiastolic});
    }
    run.draws = random.drawn;
    return run;
}

TEST(RiderPins, PinnedHeartRateLeavesEveryOtherValueAlone) {
    const Course unpinned = Simulate([](CSimulator&, int) {});
    const Course pinned = Simulate([](CSimulator& sim, int tick) {
        if (tick == 10) {
            sim.PinHeartRate(185);
            EXPECT_EQ(sim.m_nHeartRate, 185) << "shows at once";
        } else if (tick == 50) {
            sim.PinHeartRate(std::nullopt);
        }
    });
    EXPECT_EQ(pinned.draws, unpinned.draws);
    for (std::size_t i = 0; i < unpinned.samples.size(); ++i) {
        Sample expected = unpinned.samples[i];
        if (i >= 10 && i < 50) {
            expected.heartRate = 185;
        }
        EXPECT_EQ(pinned.samples[i], expected) << "tick " << i;
    }
}

TEST(RiderPins, CadencePinnedToZeroIsARiderWhoStoppedPedalling) {
    const Course unpinned = Simulate([](CSimulator&, int) {});
    const Course pinned = Simulate([](CSimulator& sim, int tick) {
        if (tick == 5) {
            sim.PinCadence(0);
        } else if (tick == 20) {
            // Getting off and on again while pinned changes what shows once the pin goes.
            sim.m_bMounted = false;
            sim.OnBnClickedMount();
            EXPECT_EQ(sim.m_nCadence, 0);
            sim.m_bMounted = true;
            sim.OnBnClickedMount();
        } else if (tick == 30) {
            sim.PinCadence(std::nullopt);
        }
    });
    EXPECT_EQ(pinned.draws, unpinned.draws);
    for (std::size_t i = 0; i < unpinned.samples.size(); ++i) {
        Sample expected = unpinned.samples[i];
        if (i >= 5 && i < 30) {
            expected.cadence = 0;
        }
        EXPECT_EQ(pinned.samples[i], expected) << "tick " << i;
    }
}

TEST(RiderPins, BloodPressurePinDecidesHowTheNextMeasurementsEnd) {
    struct Case {
        const char* name;
        BpPin pin;
        std::int32_t systolic, diastolic;
    };
    const Course unpinned = Simulate([](CSimulator&, int) {});
    for (const Case c : {Case{"value", BpPin::kValue, 210, 105},
                         Case{"none", BpPin::kNone, 999, 999}, Case{"auto", BpPin::kAuto, 0, 0}}) {
        const Course pinned = Simulate([&](CSimulator& sim, int tick) {
            if (tick == 1) {
                sim.PinBloodPressure(c.pin, c.systolic, c.diastolic);
            }
        });
        EXPECT_EQ(pinned.draws, unpinned.draws) << c.name;
        for (std::size_t i = 0; i < unpinned.samples.size(); ++i) {
            Sample expected = unpinned.samples[i];
            const bool hasResult = expected.systolic != kNoValue && expected.cuff == 0;
            if (c.pin != BpPin::kAuto && hasResult) {
                expected.systolic = c.systolic;
                expected.diastolic = c.diastolic;
            }
            EXPECT_EQ(pinned.samples[i], expected) << c.name << " tick " << i;
        }
    }
}

TEST(RiderPins, MeasurementResultsOfTheRunAreReached) {
    // The course above must really end both measurements, or the pin tests prove nothing.
    const Course unpinned = Simulate([](CSimulator&, int) {});
    int results = 0;
    for (std::size_t i = 1; i < unpinned.samples.size(); ++i) {
        results += unpinned.samples[i - 1].systolic == kNoValue &&
                   unpinned.samples[i].systolic != kNoValue;
    }
    EXPECT_EQ(results, 2);
}

}  // namespace
