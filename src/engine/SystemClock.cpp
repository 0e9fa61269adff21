/*
 * Converts the current time with localtime_r, which fills a caller-owned structure.
 */
#include "engine/SystemClock.h"

#include <ctime>

TimeOfDay CSystemClock::LocalTime() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}
