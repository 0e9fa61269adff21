#include "engine/LocalSecond.h"

bool CLocalSecond::Update(std::time_t second) {
    if (m_known && second == m_second && timezone == m_zoneOffset && tzname[0] == m_zoneNames[0] &&
        tzname[1] == m_zoneNames[1]) {
        return false;
    }
#ifdef _WIN32
    localtime_s(&m_local, &second);
    // The local time read as UTC is as far from the second as the zone is from UTC.
    std::tm asUtc = m_local;
    m_offset = static_cast<long>(_mkgmtime(&asUtc) - second);
#else
    localtime_r(&second, &m_local);
    m_offset = m_local.tm_gmtoff;
#endif
    m_second = second;
    m_known = true;
    m_zoneOffset = timezone;
    m_zoneNames[0] = tzname[0];
    m_zoneNames[1] = tzname[1];
    return true;
}
