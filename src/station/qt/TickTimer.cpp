#include "station/qt/TickTimer.h"

#include <algorithm>

CTickTimer::CTickTimer(QObject* parent, Source source) : QObject(parent) {
    if (source == Source::Platform) {
        // What the platform's timer cannot count, the steady clock does.
        m_periodic = MakeTickPeriodic([this](std::uint64_t periods) {
            if (periods > 0) {
                Expired(periods);
            } else {
                CatchUpByClock();
            }
        });
    }
    if (!m_periodic) {
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &CTickTimer::CatchUpByClock);
    }
}

void CTickTimer::SetPeriod(int ms) {
    // A period of 0 would disarm a timerfd; no caller asks for one.
    m_periodMs = std::max(ms, 1);
    if (m_running) {
        Start();
    }
}

void CTickTimer::Start() {
    m_running = true;
    Arm(m_periodMs);
}

void CTickTimer::Stop() {
    m_running = false;
    Arm(0);
}

void CTickTimer::Arm(int ms) {
    ++m_armed;
    m_armedAt = std::chrono::steady_clock::now();
    m_periodsCounted = 0;
    if (m_periodic) {
        m_periodic->Arm(ms);
    } else if (ms > 0) {
        m_fallback.start(ms);
    } else {
        m_fallback.stop();
    }
}

void CTickTimer::CatchUpByClock() {
    const auto since = std::chrono::steady_clock::now() - m_armedAt;
    const auto due = static_cast<std::uint64_t>(since / std::chrono::milliseconds(m_periodMs));
    // A firing a little early counts as one period; the next one makes up for it.
    const std::uint64_t periods = std::max<std::uint64_t>(due - std::min(due, m_periodsCounted), 1);
    m_periodsCounted += periods;
    Expired(periods);
}

void CTickTimer::Expired(std::uint64_t periods) {
    const auto limit = static_cast<std::uint64_t>(std::max(kCatchUpMs / m_periodMs, 1));
    const unsigned armed = m_armed;
    for (std::uint64_t n = std::min(periods, limit); n > 0 && m_running && m_armed == armed; --n) {
        emit fired();
    }
}
