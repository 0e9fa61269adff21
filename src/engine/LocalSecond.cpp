#include "engine/LocalSecond.h"

bool CLocalSecond::Update(std::time_t second) {
    if (m_known && second == m_second && timezone == m_zoneOffset &&
        tzname[0] == m_zoneNames[0] && tzname[1] == m_zoneNames[1]) {
        return false;
    }
    localtime_r(&second, &m_local);
    m_second = second;
    m_known = true;
    m_zoneOffset = timezone;
    m_zoneNames[0] = tzname[0];
    m_zoneNames[1] = tzname[1];
    return true;
}
