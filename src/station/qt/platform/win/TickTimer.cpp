#include "station/qt/TickTimer.h"

#include <QWinEventNotifier>
#include <functional>

#include "control/qt/platform/win/WaitableTimer.h"

namespace {

// A waitable timer keeps its period on the system's clock (a Qt timer drifts by a tenth at 1 ms),
// but does not count the periods that came due while nobody waited: the steady clock does.
class Periodic final : public ITickPeriodic {
public:
    Periodic(HANDLE timer, std::function<void(std::uint64_t)> due)
        : m_timer(timer), m_notifier(timer), m_due(std::move(due)) {
        m_notifier.setEnabled(false);
        QObject::connect(&m_notifier, &QWinEventNotifier::activated, [this] { m_due(0); });
    }
    ~Periodic() override {
        m_notifier.setEnabled(false);
        ::CancelWaitableTimer(m_timer);
        ::CloseHandle(m_timer);
    }
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    void Arm(int ms) override {
        if (ms <= 0) {
            ::CancelWaitableTimer(m_timer);
            m_notifier.setEnabled(false);
            return;
        }
        LARGE_INTEGER first{};
        first.QuadPart = -static_cast<LONGLONG>(ms) * 10'000;  // relative, in 100 ns
        ::SetWaitableTimer(m_timer, &first, ms, nullptr, nullptr, FALSE);
        m_notifier.setEnabled(true);
    }

private:
    HANDLE m_timer;
    QWinEventNotifier m_notifier;
    std::function<void(std::uint64_t)> m_due;
};

}  // namespace

std::unique_ptr<ITickPeriodic> MakeTickPeriodic(std::function<void(std::uint64_t periods)> due) {
    const HANDLE timer = CreateFineWaitableTimer();
    return timer == nullptr ? nullptr : std::make_unique<Periodic>(timer, std::move(due));
}
