#pragma once

#include <ctime>

// The local time of one second, as the C library's zone gives it, kept until another second is
// asked for or a tzset() has brought another zone: many log lines and events come each second.
class CLocalSecond {
public:
    // Looks the local time of `second` up unless it is the one held; true when it did.
    bool Update(std::time_t second);
    const std::tm& Local() const { return m_local; }
    // East of UTC, in seconds, at that second.
    long OffsetSeconds() const { return m_offset; }

private:
    std::time_t m_second = 0;
    bool m_known = false;
    // What tzset() sets: another zone changes one of them.
    long m_zoneOffset = 0;
    const char* m_zoneNames[2] = {};
    std::tm m_local{};
    long m_offset = 0;
};
