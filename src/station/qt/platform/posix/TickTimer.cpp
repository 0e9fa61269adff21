/*
 * Drives the tick from a kernel timer descriptor that the Qt event loop watches. Arming sets the
 * descriptor's schedule and switches the notifier with it; when the descriptor turns readable, one
 * read takes the number of expirations since the last read and hands it to the callback.
 */
#include "station/qt/TickTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <functional>

namespace {

class Periodic final : public ITickPeriodic {
public:
    Periodic(int fd, std::function<void(std::uint64_t)> expired)
        : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_expired(std::move(expired)) {
        m_notifier.setEnabled(false);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { OnReadable(); });
    }
    ~Periodic() override {
        // The notifier lets go of the descriptor before it is closed, so the event loop does not
        // watch a closed or reused number.
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    void Arm(int ms) override {
        // 1500 ms becomes 1 s and 500,000,000 ns, as the nanosecond field must stay below a full
        // second.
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

}  // namespace

std::unique_ptr<ITickPeriodic> MakeTickPeriodic(std::function<void(std::uint64_t periods)> due) {
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<Periodic>(fd, std::move(due));
}
