// Pinned values: they show at once, and every value that is not pinned follows the same course
// as the same seed without pins.
#include <functional>
#include <optional>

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

// A value pinned from tick `from` until tick `to`: it shows at once, and the course of everything
// else, the draws included, is the unpinned one.
TEST(RiderPins, APinnedValueLeavesEveryOtherValueAlone) {
    struct Case {
        const char* name;
        std::int32_t Sample::*value;
        std::int32_t pinned;
        int from, to;
        void (CSimulator::*pin)(std::optional<std::int32_t>);
        const std::int32_t CSimulator::*shown;
        // Runs at the tick between `from` and `to`.
        std::function<void(CSimulator&)> whilePinned;
    };
    const auto remount = [](CSimulator& sim) {
        // Getting off and on again while pinned changes what shows once the pin goes.
        sim.m_bMounted = false;
        sim.OnBnClickedMount();
        EXPECT_EQ(sim.m_nCadence, 0);
        sim.m_bMounted = true;
        sim.OnBnClickedMount();
    };
    const Case cases[] = {
        {"heart rate", &Sample::heartRate, 185, 10, 50, &CSimulator::PinHeartRate,
         &CSimulator::m_nHeartRate, [](CSimulator&) {}},
        {"cadence of a rider who stopped pedalling", &Sample::cadence, 0, 5, 30,
         &CSimulator::PinCadence, &CSimulator::m_nCadence, remount},
    };
    const Course unpinned = Simulate([](CSimulator&, int) {});
    for (const Case& c : cases) {
        const Course pinned = Simulate([&c](CSimulator& sim, int tick) {
            if (tick == c.from) {
                (sim.*c.pin)(c.pinned);
                EXPECT_EQ(sim.*c.shown, c.pinned) << c.name << ": shows at once";
            } else if (tick == (c.from + c.to) / 2) {
                c.whilePinned(sim);
            } else if (tick == c.to) {
                (sim.*c.pin)(std::nullopt);
            }
        });
        EXPECT_EQ(pinned.draws, unpinned.draws) << c.name;
        for (std::size_t i = 0; i < unpinned.samples.size(); ++i) {
            Sample expected = unpinned.samples[i];
            if (i >= static_cast<std::size_t>(c.from) && i < static_cast<std::size_t>(c.to)) {
                expected.*c.value = c.pinned;
            }
            EXPECT_EQ(pinned.samples[i], expected) << c.name << " tick " << i;
        }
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
