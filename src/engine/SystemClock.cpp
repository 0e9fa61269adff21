#include "engine/SystemClock.h"

#include <ctime>

TimeOfDay CSystemClock::LocalTime() const {
    const std::time_t now = std::time(nullptr);
    // Every log line asks: the zone's rules are looked up once a second.
    thread_local std::time_t last = -1;
    thread_local TimeOfDay time;
    if (now != last) {
        std::tm local{};
        localtime_r(&now, &local);
        time = {local.tm_hour, local.tm_min, local.tm_sec};
        last = now;
    }
    return time;
}
