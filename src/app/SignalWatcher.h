#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>
#include <vector>

// Turns the given signals into a Qt signal on the event loop (self-pipe), so the program can
// shut down cleanly. One instance at a time. Once it is destroyed the program is ending, and those
// signals are ignored: one that comes late must not turn a clean end into a death by signal.
class CSignalWatcher final : public QObject {
    Q_OBJECT
public:
    CSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~CSignalWatcher() override;
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

    // Readable from the moment a signal comes in until the event loop has handled it, so that a
    // wait outside the event loop can be cut short by a signal.
    int PendingDescriptor() const;

signals:
    void received(int signalNumber);

private:
    void Drain();

    std::vector<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};
