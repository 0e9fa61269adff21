#include "control/qt/WireTimer.h"

#include <utility>

CQtWireTimer::CQtWireTimer() {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const std::function<void()> task = std::move(m_task);
        m_task = nullptr;
        if (task) {
            task();
        }
    });
}

std::uint64_t CQtWireTimer::NowUs() const {
    return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000);
}

void CQtWireTimer::WakeAt(std::uint64_t dueUs, std::function<void()> task) {
    constexpr std::uint64_t kUsPerMs = 1000;
    m_task = std::move(task);
    const std::uint64_t now = NowUs();
    // Rounded up: a byte never reaches the station before its time.
    const std::uint64_t ms = dueUs > now ? (dueUs - now + kUsPerMs - 1) / kUsPerMs : 0;
    m_timer.start(static_cast<int>(ms));
}
