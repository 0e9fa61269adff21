/*
 * Pads each field to two digits, so 9:5:7 becomes 09:05:07.
 */
#include "engine/TimeStamp.h"

#include <cstdio>

std::string FormatTimeStamp(const IClock& clock) {
    const TimeOfDay now = clock.LocalTime();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return text;
}
