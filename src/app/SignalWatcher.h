#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

// Turns the platform's stop requests (SIGINT, SIGTERM and SIGHUP) into a Qt signal on the event
// loop, so the program can shut down cleanly. One instance at a time. They are taken on a thread
// of the watcher's own: every other thread has them blocked from the start of main
// (PrepareProcessSignals), so none is ever interrupted by one. Once the watcher is destroyed the
// old handlers are back, while the requests stay blocked: one that comes late must not turn a
// clean end into a death by signal.
class CSignalWatcher final : public QObject {
    Q_OBJECT
public:
    explicit CSignalWatcher(QObject* parent = nullptr);
    ~CSignalWatcher() override;
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

    // Ready from the moment a request comes in until the event loop has handled it, so that a
    // wait outside the event loop (CStdoutPort) can be cut short by one.
    std::intptr_t PendingHandle() const;

    // Asks the program to stop as a SIGTERM does.
    static void RequestStop();

signals:
    void received();

private:
    struct Taker;

    std::unique_ptr<Taker> m_taker;
};

// Call first in main, before any thread starts: the stop requests are blocked in every thread but
// the watcher's, and a write past a file size limit fails (EFBIG) instead of ending the process.
void PrepareProcessSignals();
