#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <functional>

#include "station/qt/TickTimer.h"

class CTickTimer::Periodic {
public:
    // Null when the system gives no timerfd.
    static std::unique_ptr<Periodic> Make(std::function<void(std::uint64_t)> expired) {
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        return fd < 0 ? nullptr : std::make_unique<Periodic>(fd, std::move(expired));
    }

    Periodic(int fd, std::function<void(std::uint64_t)> expired)
        : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_expired(std::move(expired)) {
        m_notifier.setEnabled(false);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { OnReadable(); });
    }
    ~Periodic() {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    void Arm(int ms) {
        const timespec period{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
        // All zero disarms, and drops expirations not read.
        const itimerspec schedule{period, period};
        ::timerfd_settime(m_fd, 0, &schedule, nullptr);
        m_notifier.setEnabled(ms > 0);
    }

private:
    void OnReadable() {
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations) {
            m_expired(expirations);
        }
        // else EAGAIN: disarmed or set again since the kernel said it was due
    }

    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void(std::uint64_t)> m_expired;
};

CTickTimer::CTickTimer(QObject* parent, Source source) : QObject(parent) {
    if (source == Source::Platform) {
        m_periodic = Periodic::Make([this](std::uint64_t periods) { Expired(periods); });
    }
    if (!m_periodic) {
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &CTickTimer::CatchUpByClock);
    }
}

CTickTimer::~CTickTimer() = default;

void CTickTimer::ArmPeriodic(int ms) { m_periodic->Arm(ms); }
