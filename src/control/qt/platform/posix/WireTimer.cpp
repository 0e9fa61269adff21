#include "control/qt/WireTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <functional>

class CQtWireTimer::OneShot {
public:
    // Null when the system gives no timerfd.
    static std::unique_ptr<OneShot> Make(std::function<void()> expired) {
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        return fd < 0 ? nullptr : std::make_unique<OneShot>(fd, std::move(expired));
    }

    OneShot(int fd, std::function<void()> expired)
        : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_expired(std::move(expired)) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { OnReadable(); });
    }
    ~OneShot() {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    void Arm(std::uint64_t inUs) {
        constexpr std::uint64_t kUsPerSecond = 1'000'000;
        // All zero would disarm it: a time due already is a nanosecond away.
        const long ns = static_cast<long>(inUs % kUsPerSecond) * 1000;
        const itimerspec once{{0, 0},
                              {static_cast<time_t>(inUs / kUsPerSecond), inUs == 0 ? 1 : ns}};
        ::timerfd_settime(m_fd, 0, &once, nullptr);
    }

private:
    void OnReadable() {
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations) {
            m_expired();
        }
        // else EAGAIN: set again since the kernel said it was due
    }

    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void()> m_expired;
};

CQtWireTimer::CQtWireTimer() : m_oneShot(OneShot::Make([this] { Fire(); })) {
    m_clock.start();
    if (!m_oneShot) {
        m_fallback.setSingleShot(true);
        m_fallback.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_fallback, &QTimer::timeout, [this] { Fire(); });
    }
}

CQtWireTimer::~CQtWireTimer() = default;

void CQtWireTimer::ArmOneShot(std::uint64_t inUs) { m_oneShot->Arm(inUs); }
