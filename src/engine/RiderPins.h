#pragma once

#include <cstdint>
#include <optional>

// How the next blood-pressure measurements end: with the simulator's own result, with a fixed
// one, or without a value (a cuff that failed).
enum class BpPin { kAuto, kValue, kNone };

// Values a test has fixed. The simulator's own draws still happen, in their order, so every value
// that is not pinned follows the same course as without pins.
struct RiderPins {
    std::optional<std::int32_t> heartRate;
    std::optional<std::int32_t> cadence;
    BpPin bp = BpPin::kAuto;
    std::int32_t systolic = 0;
    std::int32_t diastolic = 0;
    bool operator==(const RiderPins&) const = default;
};
