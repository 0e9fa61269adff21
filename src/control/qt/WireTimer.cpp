/*
 * Keeps one pending task and wakes it through the platform's one-shot timer, or through a
 * millisecond QTimer when there is none; both end in Fire.
 */
#include "control/qt/WireTimer.h"

#include <utility>

CQtWireTimer::CQtWireTimer() : m_oneShot(MakeWireOneShot([this] { Fire(); })) {
    m_clock.start();
    if (!m_oneShot) {
        m_fallback.setSingleShot(true);
        m_fallback.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_fallback, &QTimer::timeout, [this] { Fire(); });
    }
}

std::uint64_t CQtWireTimer::NowUs() const {
    return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000);
}

void CQtWireTimer::WakeAt(std::uint64_t dueUs, std::function<void()> task) {
    constexpr std::uint64_t kUsPerMs = 1000;
    m_task = std::move(task);
    const std::uint64_t now = NowUs();
    // A time already past gives 0. In the fallback, 1500 us becomes (1500 + 999) / 1000 = 2 ms.
    const std::uint64_t inUs = dueUs > now ? dueUs - now : 0;
    if (m_oneShot) {
        m_oneShot->Arm(inUs);
        return;
    }
    // Rounded up: a byte never reaches the station before its time.
    m_fallback.start(static_cast<int>((inUs + kUsPerMs - 1) / kUsPerMs));
}

void CQtWireTimer::Fire() {
    const std::function<void()> task = std::move(m_task);
    // Cleared before the call, so that the task can set the next wake-up.
    m_task = nullptr;
    if (task) {
        task();
    }
}
