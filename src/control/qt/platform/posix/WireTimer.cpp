/*
 * Runs a callback after a delay in microseconds, on a timerfd that the Qt event loop watches.
 * MakeWireOneShot opens the descriptor and hands it to a OneShot, which closes it; Arm sets the
 * time, and the notifier then leads to OnReadable, which calls back.
 */
#include "control/qt/WireTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <functional>

namespace {

class OneShot final : public IWireOneShot {
public:
    OneShot(int fd, std::function<void()> expired)
        : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_expired(std::move(expired)) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { OnReadable(); });
    }
    ~OneShot() override {
        // Turned off first, so that the event loop no longer watches the descriptor when it is
        // closed.
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    void Arm(std::uint64_t inUs) override {
        constexpr std::uint64_t kUsPerSecond = 1'000'000;
        // All zero would disarm it: a time due already is a nanosecond away.
        const long ns = static_cast<long>(inUs % kUsPerSecond) * 1000;
        // The zero interval keeps it from repeating; 1'500'000 us becomes 1 s and 500'000'000 ns.
        const itimerspec once{{0, 0},
                              {static_cast<time_t>(inUs / kUsPerSecond), inUs == 0 ? 1 : ns}};
        ::timerfd_settime(m_fd, 0, &once, nullptr);
    }

private:
    void OnReadable() {
        // Reading takes the expiry count; left unread, it would keep the descriptor readable and
        // the notifier firing.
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

}  // namespace

std::unique_ptr<IWireOneShot> MakeWireOneShot(std::function<void()> expired) {
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<OneShot>(fd, std::move(expired));
}
