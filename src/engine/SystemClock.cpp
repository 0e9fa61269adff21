#include "engine/SystemClock.h"

#include <ctime>

#include "engine/LocalSecond.h"

TimeOfDay CSystemClock::LocalTime() const {
    thread_local CLocalSecond now;
    now.Update(std::time(nullptr));
    const std::tm& local = now.Local();
    return {local.tm_hour, local.tm_min, local.tm_sec};
}
