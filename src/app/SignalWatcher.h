#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>
#include <vector>

// Turns the given signals into a Qt signal on the event loop (self-pipe), so the program can
// shut down cleanly. One instance at a time; the default handling comes back on destruction.
class CSignalWatcher final : public QObject {
    Q_OBJECT
public:
    CSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~CSignalWatcher() override;
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

signals:
    void received(int signalNumber);

private:
    void Drain();

    std::vector<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};
