#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// The platform's periodic timer, on the event loop.
class ITickPeriodic {
public:
    virtual ~ITickPeriodic() = default;
    // Periods of `ms` from now on; 0 stops it.
    virtual void Arm(int ms) = 0;
};

// Null when the system gives no such timer. `due` runs at each expiry with the number of periods
// that came due, or with 0 from a timer that cannot count them.
std::unique_ptr<ITickPeriodic> MakeTickPeriodic(std::function<void(std::uint64_t periods)> due);

// The simulation's tick. A Qt timer waits whole milliseconds, rounded up, from the moment its
// previous firing was handled, so every firing slips by that one's lateness; at a 1 ms period
// about one firing in twelve was skipped. The platform's periodic timer (a timerfd, a waitable
// timer) keeps the periods on the system's clock. Periods missed while the loop was held are
// caught up, up to kCatchUpMs of them, so simulated time keeps to the clock at fast ticks; a
// longer hold (a stopped process, a suspend) is skipped, and a 1 s tick fires once per wake as it
// always did. Where no platform timer can be had, a Qt timer does the work, and the periods it
// missed are counted on the steady clock and caught up the same way.
class CTickTimer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCatchUpMs = 100;
    enum class Source { Platform, QtTimer };

    explicit CTickTimer(QObject* parent = nullptr, Source source = Source::Platform);
    CTickTimer(const CTickTimer&) = delete;
    CTickTimer& operator=(const CTickTimer&) = delete;

    int Period() const { return m_periodMs; }
    // A running timer starts its periods again from now.
    void SetPeriod(int ms);
    bool IsRunning() const { return m_running; }
    // The first firing comes one period from now, also when it was running.
    void Start();
    void Stop();

signals:
    void fired();

private:
    void Arm(int ms);
    void Expired(std::uint64_t periods);
    void CatchUpByClock();

    int m_periodMs = 1000;
    bool m_running = false;
    // Counts the timer's settings, so that a burst of missed periods ends when a tick sets it.
    unsigned m_armed = 0;
    std::unique_ptr<ITickPeriodic> m_periodic;
    QTimer m_fallback;
    std::chrono::steady_clock::time_point m_armedAt;
    std::uint64_t m_periodsCounted = 0;  // since m_armedAt, handed on
};
