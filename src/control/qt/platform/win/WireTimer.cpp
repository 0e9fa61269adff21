/*
 * Runs a callback after a delay in microseconds, on a waitable timer that the Qt event loop
 * watches. Arm sets the timer and turns the notifier on; the expiry turns it off and calls back,
 * so each further run needs another Arm.
 */
#include "control/qt/WireTimer.h"

#include <QWinEventNotifier>
#include <functional>

#include "control/qt/platform/win/WaitableTimer.h"

namespace {

// A high-resolution waitable timer counts in 100 ns; Qt's timers count whole milliseconds.
class OneShot final : public IWireOneShot {
public:
    OneShot(HANDLE timer, std::function<void()> expired)
        : m_timer(timer), m_notifier(timer), m_expired(std::move(expired)) {
        m_notifier.setEnabled(false);
        QObject::connect(&m_notifier, &QWinEventNotifier::activated, [this] {
            // Off before the callback, which may call Arm: the other way round would switch off
            // the new wait.
            m_notifier.setEnabled(false);
            m_expired();
        });
    }
    ~OneShot() override {
        // Turned off before the handle it waits on is closed.
        m_notifier.setEnabled(false);
        ::CancelWaitableTimer(m_timer);
        ::CloseHandle(m_timer);
    }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // Arming again replaces a time still pending; 250 us becomes a due time of -2500.
    void Arm(std::uint64_t inUs) override {
        LARGE_INTEGER due{};
        // Relative, in 100 ns; zero would be an absolute time long past.
        due.QuadPart = -static_cast<LONGLONG>(inUs == 0 ? 1 : inUs * 10);
        ::SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
        m_notifier.setEnabled(true);
    }

private:
    HANDLE m_timer;
    QWinEventNotifier m_notifier;
    std::function<void()> m_expired;
};

}  // namespace

// Null when no timer can be had; otherwise the OneShot owns the handle.
std::unique_ptr<IWireOneShot> MakeWireOneShot(std::function<void()> expired) {
    const HANDLE timer = CreateFineWaitableTimer();
    return timer == nullptr ? nullptr : std::make_unique<OneShot>(timer, std::move(expired));
}
