#pragma once

#include <cstdint>

class IRandomSource;

// How systolic pressure answers the work: within normal limits, or a hypertensive response.
enum class PressureResponse { kNormal, kHypertensive };

// The person on the bicycle, as the physiological rider takes it.
struct PhysioProfile {
    std::int32_t age = 50;            // years
    std::int32_t weightKg = 75;       // body mass
    std::int32_t restHeartRate = 70;  // bpm
    std::int32_t restSystolic = 120;  // mmHg
    std::int32_t restDiastolic = 80;  // mmHg
    std::int32_t fitnessWatts = 200;  // maximal work rate on the cycle ergometer
    PressureResponse response = PressureResponse::kNormal;
    bool operator==(const PhysioProfile&) const = default;
};

// Predicted maximal heart rate, 208 - 0.7 x age.
double PredictedMaxHeartRate(std::int32_t age);
// Oxygen uptake in ml/kg/min of cycling at `watts`, 7 + 10.8 x watts / kg.
double CyclingOxygenUptake(double watts, std::int32_t weightKg);
// Heart rate the rider settles at when pedalling at `watts` (no drift).
double SteadyHeartRate(const PhysioProfile& profile, std::int32_t watts);
// Systolic pressure the rider settles at, at `mets`.
double SteadySystolic(const PhysioProfile& profile, double mets);
double SteadyDiastolic(const PhysioProfile& profile, double mets);

struct Pressure {
    std::int32_t systolic = 0;
    std::int32_t diastolic = 0;
};

// A rider whose heart rate, blood pressure and cadence answer the load, one simulated second at
// a time. What a monitor reads carries noise from the random source it is given, so the same
// draws give the same course.
class CPhysioRider {
public:
    explicit CPhysioRider(const PhysioProfile& profile);

    const PhysioProfile& Profile() const { return m_profile; }

    // One second at `watts` on the pedals; not pedalling is rest, whatever the brake is set to.
    void Advance(std::int32_t watts, bool pedalling);

    std::int32_t HeartRate(IRandomSource& random) const;
    std::int32_t Cadence(IRandomSource& random) const;
    Pressure BloodPressure(IRandomSource& random) const;

    // The values without noise.
    double TrueHeartRate() const { return m_heartRate; }
    double TrueSystolic() const { return m_systolic; }
    double TrueDiastolic() const { return m_diastolic; }
    double Mets() const;

private:
    // The work the rider really does: none at rest, at most the maximal work rate.
    double Work() const;

    PhysioProfile m_profile;
    std::int32_t m_watts = 0;
    bool m_pedalling = false;
    std::int32_t m_secondsAtLoad = 0;
    double m_drift = 0.0;
    double m_heartRate;
    double m_systolic;
    double m_diastolic;
};
