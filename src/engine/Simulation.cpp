// The tick and the operator actions.
#include <cstdint>

#include "engine/RandomSource.h"
#include "engine/Simulator.h"

std::int32_t g_nTick = 0;

namespace {
constexpr std::int32_t kRampStep = 25;
constexpr std::int32_t kMountedCadence = 60;
constexpr std::uint32_t kStartToneHz = 500;
constexpr std::uint32_t kStartToneMs = 200;
constexpr std::uint32_t kEndToneHz = 1000;
constexpr std::uint32_t kEndToneMs = 500;
constexpr std::int32_t kHeartRateEvery = 5;
}  // namespace

CSimulator::CSimulator(const EngineLinks& links) : m_links(links) {}

// The order of the steps matters: the ramp comes first so that the rider responds to this tick's
// load, and the later steps share one random source, so moving a step changes the values drawn by
// the others.
void CSimulator::OnTimer() {
    if (m_bRamping) {
        // 64-bit steps: a set load near the 32-bit limits must be met, not overflowed.
        const std::int64_t actual = m_nActualPower;
        if (actual < m_nSetPower) {
            // With 25 W actual and 60 W set, the first tick gives 50 and the second would give 75,
            // so it lands on 60 and ends the ramp in that same tick.
            const std::int64_t next = actual + kRampStep;
            m_nActualPower = next >= m_nSetPower ? m_nSetPower : static_cast<std::int32_t>(next);
            m_bRamping = next < m_nSetPower;
        } else if (actual > m_nSetPower) {
            const std::int64_t next = actual - kRampStep;
            m_nActualPower = next <= m_nSetPower ? m_nSetPower : static_cast<std::int32_t>(next);
            m_bRamping = next > m_nSetPower;
        } else {
            m_bRamping = false;
        }
    }
    if (m_physio) {
        // A tick is a second of the rider's time.
        m_physio->Advance(m_nActualPower, m_bMounted);
    }
    RunBloodPressureCycle();
    // Tick 0 also qualifies, so the first tick of the process draws a heart rate at once, then
    // every fifth one does.
    if (g_nTick % kHeartRateEvery == 0) {
        const std::int32_t drawn = m_physio ? m_physio->HeartRate(m_links.random)
                                            : ScaleDraw(70, 50, m_links.random.Draw());
        (m_pins.heartRate ? m_nRiderHeartRate : m_nHeartRate) = drawn;
    }
    std::int32_t& cadence = m_pins.cadence ? m_nRiderCadence : m_nCadence;
    // A cadence of 0 means nobody is pedalling: it stays 0 and costs no draw until the mount
    // action sets it to 60.
    if (cadence >= 1) {
        cadence =
            m_physio ? m_physio->Cadence(m_links.random) : ScaleDraw(55, 10, m_links.random.Draw());
    }
    // Wraps instead of overflowing on a simulator left running for weeks at a short tick.
    g_nTick = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_nTick) + 1u);
}

// State 1 inflates the cuff, state 2 deflates it and 0 is idle. With a peak of 190 and a step of 9
// the cuff climbs to 198 in 22 ticks, then takes another 22 to reach 0, where the result appears.
void CSimulator::RunBloodPressureCycle() {
    if (m_nBpState == 1) {
        if (m_nCuffPressure < m_nBpPeak) {
            m_nCuffPressure += m_nBpStep;
            if (m_nCuffPressure >= m_nBpPeak) {
                m_nBpState = 2;
            }
        }
    } else if (m_nBpState == 2) {
        if (m_nCuffPressure > 0) {
            m_nCuffPressure -= m_nBpStep;
            if (m_nCuffPressure <= 0) {
                m_nCuffPressure = 0;
                m_nBpState = 0;
                if (m_physio) {
                    const Pressure measured = m_physio->BloodPressure(m_links.random);
                    m_nSystolic = measured.systolic;
                    m_nDiastolic = measured.diastolic;
                } else {
                    m_nSystolic = ScaleDraw(110, 30, m_links.random.Draw());
                    // Diastolic ends up 20 to 30 below the systolic value just drawn, so systolic
                    // must be computed first.
                    m_nDiastolic = m_nSystolic - ScaleDraw(0, 10, m_links.random.Draw()) - 20;
                }
                // The pin is applied after the draws, so a pinned result uses up as many random
                // numbers as a free one.
                ApplyBloodPressurePin();
                m_links.beeper.Beep(kEndToneHz, kEndToneMs);
            }
        }
    }
}

void CSimulator::OnBnClickedMeasureBp() {
    // A click during a running measurement is ignored, and draws nothing.
    if (m_nBpState != 0) {
        return;
    }
    m_nBpState = 1;
    const int length = ScaleDraw(30, 20, m_links.random.Draw());
    const int peak = ScaleDraw(180, 20, m_links.random.Draw());
    m_nCuffPressure = 0;
    m_nDiastolic = kNoValue;
    m_nSystolic = kNoValue;
    m_nBpPeak = peak;
    // Length is 30 to 50, so the divisor is 15 to 25 and never zero; with a peak of 180 to 200 the
    // step is 7 to 13 per tick.
    m_nBpStep = peak / (length / 2);
    m_links.beeper.Beep(kStartToneHz, kStartToneMs);
}

void CSimulator::OnBnClickedMount() {
    (m_pins.cadence ? m_nRiderCadence : m_nCadence) = m_bMounted ? kMountedCadence : 0;
}

void CSimulator::PinHeartRate(std::optional<std::int32_t> bpm) {
    // The simulator's own value is saved only when no pin is in place. Going from a pin of 120 to
    // one of 130 must not store 120 as the rider's own rate.
    if (!m_pins.heartRate) {
        m_nRiderHeartRate = m_nHeartRate;
    }
    m_pins.heartRate = bpm;
    m_nHeartRate = bpm.value_or(m_nRiderHeartRate);
}

void CSimulator::PinCadence(std::optional<std::int32_t> perMinute) {
    if (!m_pins.cadence) {
        m_nRiderCadence = m_nCadence;
    }
    m_pins.cadence = perMinute;
    // Without a new pin this shows the hidden course again, including any change it made while
    // covered.
    m_nCadence = perMinute.value_or(m_nRiderCadence);
}

void CSimulator::PinBloodPressure(BpPin pin, std::int32_t systolic, std::int32_t diastolic) {
    m_pins.bp = pin;
    // Unused numbers are zeroed so that two equal pin settings also compare equal.
    m_pins.systolic = pin == BpPin::kValue ? systolic : 0;
    m_pins.diastolic = pin == BpPin::kValue ? diastolic : 0;
}

void CSimulator::UseRider(const std::optional<PhysioProfile>& physio) {
    if (physio) {
        // Replaces any rider already present, so its progress is lost; the shown values stay until
        // later ticks renew them.
        m_physio.emplace(*physio);
    } else {
        m_physio.reset();
    }
}

void CSimulator::ApplyBloodPressurePin() {
    if (m_pins.bp == BpPin::kValue) {
        m_nSystolic = m_pins.systolic;
        m_nDiastolic = m_pins.diastolic;
    } else if (m_pins.bp == BpPin::kNone) {
        m_nSystolic = kNoValue;
        m_nDiastolic = kNoValue;
    }
}

std::string_view CSimulator::MountCaption() const { return m_bMounted ? "不登" : "登车"; }
