#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// The simulation's tick. A Qt timer waits whole milliseconds, rounded up, from the moment its
// previous firing was handled, so every firing slips by that one's lateness; at a 1 ms period
// about one firing in twelve was skipped. A timerfd keeps the periods on the kernel's clock, so
// only a loop held for a whole period loses a tick. Like a Qt timer, missed periods are skipped,
// not caught up. Where no timerfd can be had, a Qt timer does the work.
class CTickTimer final : public QObject {
    Q_OBJECT
public:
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
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_fallback;
};
