#include "station/qt/TickTimer.h"

#include <windows.h>

#include <QWinEventNotifier>
#include <functional>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A waitable timer keeps its period on the system's clock (a Qt timer drifts by a tenth at 1 ms),
// but does not count the periods that came due while nobody waited: the steady clock does.
class CTickTimer::Periodic {
public:
    static std::unique_ptr<Periodic> Make(std::function<void()> due) {
        HANDLE timer = ::CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (timer == nullptr) {
            timer = ::CreateWaitableTimerW(nullptr, FALSE, nullptr);
        }
        return timer == nullptr ? nullptr : std::make_unique<Periodic>(timer, std::move(due));
    }

    Periodic(HANDLE timer, std::function<void()> due)
        : m_timer(timer), m_notifier(timer), m_due(std::move(due)) {
        m_notifier.setEnabled(false);
        QObject::connect(&m_notifier, &QWinEventNotifier::activated, [this] { m_due(); });
    }
    ~Periodic() {
        m_notifier.setEnabled(false);
        ::CancelWaitableTimer(m_timer);
        ::CloseHandle(m_timer);
    }
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    void Arm(int ms) {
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
    std::function<void()> m_due;
};

CTickTimer::CTickTimer(QObject* parent, Source source) : QObject(parent) {
    if (source == Source::Platform) {
        m_periodic = Periodic::Make([this] { CatchUpByClock(); });
    }
    if (!m_periodic) {
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &CTickTimer::CatchUpByClock);
    }
}

CTickTimer::~CTickTimer() = default;

void CTickTimer::ArmPeriodic(int ms) { m_periodic->Arm(ms); }
