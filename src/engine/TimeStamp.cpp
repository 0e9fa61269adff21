#include "engine/TimeStamp.h"

#include <cstdio>

namespace {
void AppendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}
}  // namespace

std::string FormatTimeStamp(const IClock& clock) {
    const TimeOfDay now = clock.LocalTime();
    const auto twoDigits = [](int value) { return value >= 0 && value < 100; };
    if (!twoDigits(now.hour) || !twoDigits(now.minute) || !twoDigits(now.second)) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
        return text;
    }
    // Every log line opens with it: no formatting machinery for eight characters.
    std::string out;
    AppendTwoDigits(out, now.hour);
    out += ':';
    AppendTwoDigits(out, now.minute);
    out += ':';
    AppendTwoDigits(out, now.second);
    return out;
}
