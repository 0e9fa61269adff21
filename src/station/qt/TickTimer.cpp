#include "station/qt/TickTimer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#endif

CTickTimer::CTickTimer(QObject* parent) : QObject(parent) {
#ifdef __linux__
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &CTickTimer::OnExpired);
    } else {
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &CTickTimer::fired);
    }
}

CTickTimer::~CTickTimer() {
#ifdef __linux__
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
#endif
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
    if (m_fd < 0) {
        if (ms > 0) {
            m_fallback.start(ms);
        } else {
            m_fallback.stop();
        }
        return;
    }
#ifdef __linux__
    const timespec period{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    const itimerspec schedule{period, period};  // all zero disarms, and drops expirations not read
    ::timerfd_settime(m_fd, 0, &schedule, nullptr);
    m_notifier->setEnabled(ms > 0);
#endif
}

void CTickTimer::OnExpired() {
#ifdef __linux__
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations) {
        return;  // EAGAIN: disarmed or set again since the kernel said it was due
    }
    const auto limit = static_cast<std::uint64_t>(std::max(kCatchUpMs / m_periodMs, 1));
    const unsigned armed = m_armed;
    for (std::uint64_t n = std::min(expirations, limit); n > 0 && m_running && m_armed == armed;
         --n) {
        emit fired();
    }
#endif
}
