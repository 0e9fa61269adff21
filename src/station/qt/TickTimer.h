#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// The simulation's tick. A Qt timer waits whole milliseconds, rounded up, from the moment its
// previous firing was handled, so every firing slips by that one's lateness; at a 1 ms period
// about one firing in twelve was skipped. A timerfd keeps the periods on the kernel's clock.
// Periods missed while the loop was held are caught up, up to kCatchUpMs of them, so simulated
// time keeps to the clock at fast ticks; a longer hold (a stopped process, a suspend) is skipped,
// and a 1 s tick fires once per wake as it always did. Where no timerfd can be had, a Qt timer
// does the work, without catching up.
class CTickTimer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCatchUpMs = 100;

    explicit CTickTimer(QObject* parent = nullptr);
    ~CTickTimer() override;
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
    void OnExpired();

    int m_periodMs = 1000;
    bool m_running = false;
    // Counts the timer's settings, so that a burst of missed periods ends when a tick sets it.
    unsigned m_armed = 0;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_fallback;
};
