/*
 * Keeps the earliest deadline and clears it before the callback runs, so that the callback can arm
 * the next one.
 */
#include "control/PendingAlarm.h"

void CPendingAlarm::ArmAt(std::uint64_t dueMs) {
    if (m_alarmMs && *m_alarmMs <= dueMs) {
        return;
    }
    m_alarmMs = dueMs;
    const std::uint64_t now = m_timer.NowMs();
    m_timer.RunAfter(static_cast<std::uint32_t>(dueMs > now ? dueMs - now : 0), [this, dueMs] {
        if (m_alarmMs == dueMs) {
            m_alarmMs.reset();
        }
        m_due();
    });
}
