// The relations and their sources are listed in docs/rider.md.
#include "engine/rider/PhysioRider.h"

#include <algorithm>
#include <cmath>

#include "engine/RandomSource.h"

namespace {

constexpr double kRestingUptake = 3.5;  // ml/kg/min, one MET
// Heart rate, and the pressures with it, follow a step in load with this time constant, both up
// and down.
constexpr double kTimeConstantS = 70.0;
// Cardiovascular drift: after this long at one load of at least this share of the maximal work
// rate, the heart rate creeps up by this much per second, to at most this share of its steady
// value.
constexpr std::int32_t kDriftAfterS = 600;
constexpr double kDriftLoadShare = 0.5;
constexpr double kDriftPerS = 1.0 / 60.0;
constexpr double kDriftLimit = 0.15;
// mmHg per MET above rest.
constexpr double kSystolicPerMet = 7.0;
constexpr double kHypertensiveSystolicPerMet = 15.0;
constexpr double kDiastolicPerMet = -0.5;
// Cadence held while the load allows it; above this share of the maximal work rate the legs slow
// down by kCadenceFall r/min per unit of share, to no less than kCadenceLeast.
constexpr double kHeldCadence = 60.0;
constexpr double kCadenceFallsFrom = 0.85;
constexpr double kCadenceFall = 100.0;
constexpr double kCadenceLeast = 20.0;
// Half-widths of the uniform noise a reading carries.
constexpr double kHeartRateNoise = 2.0;
constexpr double kCadenceNoise = 2.0;
constexpr double kSystolicNoise = 4.0;
constexpr double kDiastolicNoise = 3.0;
// What a reading can show, whatever the profile and the load.
constexpr double kHeartRateCeiling = 300.0;
constexpr double kCadenceCeiling = 200.0;
constexpr double kPressureCeiling = 300.0;

// Uniform in [-halfWidth, +halfWidth].
double Noise(IRandomSource& random, double halfWidth) {
    return halfWidth * (2.0 * random.Draw() / kRandomMax - 1.0);
}

std::int32_t Reading(double value, double ceiling) {
    return static_cast<std::int32_t>(std::lround(std::clamp(value, 0.0, ceiling)));
}

double MaxWork(const PhysioProfile& profile) { return profile.fitnessWatts; }

double MetsAt(const PhysioProfile& profile, double work, bool pedalling) {
    return pedalling ? CyclingOxygenUptake(work, profile.weightKg) / kRestingUptake : 1.0;
}

}  // namespace

double PredictedMaxHeartRate(std::int32_t age) { return 208.0 - 0.7 * age; }

double CyclingOxygenUptake(double watts, std::int32_t weightKg) {
    return 7.0 + 10.8 * watts / weightKg;
}

// The share of the heart-rate reserve equals the share of the oxygen-uptake reserve.
double SteadyHeartRate(const PhysioProfile& profile, std::int32_t watts) {
    const double work = std::clamp(static_cast<double>(watts), 0.0, MaxWork(profile));
    const double reserveShare =
        (CyclingOxygenUptake(work, profile.weightKg) - kRestingUptake) /
        (CyclingOxygenUptake(MaxWork(profile), profile.weightKg) - kRestingUptake);
    const double rest = profile.restHeartRate;
    return rest + (PredictedMaxHeartRate(profile.age) - rest) * reserveShare;
}

double SteadySystolic(const PhysioProfile& profile, double mets) {
    const double perMet = profile.response == PressureResponse::kHypertensive
                              ? kHypertensiveSystolicPerMet
                              : kSystolicPerMet;
    return profile.restSystolic + perMet * (mets - 1.0);
}

double SteadyDiastolic(const PhysioProfile& profile, double mets) {
    return profile.restDiastolic + kDiastolicPerMet * (mets - 1.0);
}

CPhysioRider::CPhysioRider(const PhysioProfile& profile)
    : m_profile(profile),
      m_heartRate(profile.restHeartRate),
      m_systolic(profile.restSystolic),
      m_diastolic(profile.restDiastolic) {}

double CPhysioRider::Work() const {
    return m_pedalling ? std::clamp(static_cast<double>(m_watts), 0.0, MaxWork(m_profile)) : 0.0;
}

double CPhysioRider::Mets() const { return MetsAt(m_profile, Work(), m_pedalling); }

void CPhysioRider::Advance(std::int32_t watts, bool pedalling) {
    if (watts != m_watts || pedalling != m_pedalling) {
        m_watts = watts;
        m_pedalling = pedalling;
        m_secondsAtLoad = 0;
        m_drift = 0.0;
    } else if (m_secondsAtLoad < kDriftAfterS) {
        ++m_secondsAtLoad;
    }
    const double steady = pedalling ? SteadyHeartRate(m_profile, watts) : m_profile.restHeartRate;
    if (m_secondsAtLoad >= kDriftAfterS && Work() >= kDriftLoadShare * MaxWork(m_profile)) {
        m_drift = std::min(m_drift + kDriftPerS, kDriftLimit * steady);
    }
    const double target = std::min(steady + m_drift, PredictedMaxHeartRate(m_profile.age));
    // The exact step of first-order kinetics over one second.
    const double share = 1.0 - std::exp(-1.0 / kTimeConstantS);
    const double mets = Mets();
    m_heartRate += (target - m_heartRate) * share;
    m_systolic += (SteadySystolic(m_profile, mets) - m_systolic) * share;
    m_diastolic += (SteadyDiastolic(m_profile, mets) - m_diastolic) * share;
}

std::int32_t CPhysioRider::HeartRate(IRandomSource& random) const {
    return Reading(m_heartRate + Noise(random, kHeartRateNoise), kHeartRateCeiling);
}

std::int32_t CPhysioRider::Cadence(IRandomSource& random) const {
    const double share = m_pedalling ? std::max(m_watts, 0) / MaxWork(m_profile) : 0.0;
    const double held = std::max(
        kHeldCadence - kCadenceFall * std::max(share - kCadenceFallsFrom, 0.0), kCadenceLeast);
    return Reading(held + Noise(random, kCadenceNoise), kCadenceCeiling);
}

Pressure CPhysioRider::BloodPressure(IRandomSource& random) const {
    const std::int32_t systolic =
        Reading(m_systolic + Noise(random, kSystolicNoise), kPressureCeiling);
    const std::int32_t diastolic =
        Reading(m_diastolic + Noise(random, kDiastolicNoise), kPressureCeiling);
    return {systolic, std::min(diastolic, systolic)};
}
