/*
 * Runs delayed tasks in order of their due time from one single-shot timer, which is set again
 * whenever a task is added or the due ones have run.
 */
#include "control/qt/LoopTimer.h"

#include <utility>

CQtLoopTimer::CQtLoopTimer() {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { RunDue(); });
}

std::uint64_t CQtLoopTimer::NowMs() const { return static_cast<std::uint64_t>(m_clock.elapsed()); }

void CQtLoopTimer::RunAfter(std::uint32_t delayMs, std::function<void()> task) {
    m_tasks.emplace(NowMs() + delayMs, std::move(task));
    Arm();
}

void CQtLoopTimer::RunDue() {
    while (!m_tasks.empty() && m_tasks.begin()->first <= NowMs()) {
        // Taken out of the map first, because the task may call RunAfter and so change the map.
        const std::function<void()> task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        task();
    }
    Arm();
}

void CQtLoopTimer::Arm() {
    if (m_tasks.empty()) {
        m_timer.stop();
        return;
    }
    const std::uint64_t now = NowMs();
    const std::uint64_t due = m_tasks.begin()->first;
    m_timer.start(static_cast<int>(due > now ? due - now : 0));
}
