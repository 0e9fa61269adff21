#include "engine/TimeStamp.h"

#include <array>
#include <cstdio>

std::string FormatTimeStamp(const IClock& clock) {
    const TimeOfDay now = clock.LocalTime();
    const auto twoDigits = [](int value) { return value >= 0 && value < 100; };
    if (!twoDigits(now.hour) || !twoDigits(now.minute) || !twoDigits(now.second)) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
        return text;
    }
    // Every log line opens with it, many lines a second: the text of the last second is kept.
    thread_local TimeOfDay shown{-1, -1, -1};
    thread_local std::array<char, 8> text{};
    if (now.hour != shown.hour || now.minute != shown.minute || now.second != shown.second) {
        const auto tens = [](int value) { return static_cast<char>('0' + value / 10); };
        const auto ones = [](int value) { return static_cast<char>('0' + value % 10); };
        text = {tens(now.hour),   ones(now.hour),  ':', tens(now.minute), ones(now.minute), ':',
                tens(now.second), ones(now.second)};
        shown = now;
    }
    return std::string(text.data(), text.size());
}
