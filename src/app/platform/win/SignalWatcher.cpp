#include "app/SignalWatcher.h"

#include <windows.h>

#include <QWinEventNotifier>
#include <atomic>

namespace {

// Set while a request waits for the event loop; CStdoutPort waits on it too.
std::atomic<HANDLE> g_pending{nullptr};
// Set once the watcher is gone: a closing console waits for it, since the process ends when its
// handler returns.
std::atomic<HANDLE> g_done{nullptr};
// Windows gives a closing console about five seconds.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const HANDLE pending = g_pending.load();
    if (pending == nullptr) {
        return FALSE;
    }
    ::SetEvent(pending);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ::WaitForSingleObject(g_done.load(), kCloseWaitMs);
    }
    return TRUE;
}

}  // namespace

void PrepareProcessSignals() {}

void CSignalWatcher::RequestStop() {
    if (const HANDLE pending = g_pending.load()) {
        ::SetEvent(pending);
    }
}

struct CSignalWatcher::Taker {
    HANDLE pending = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    QWinEventNotifier notifier{pending};
};

CSignalWatcher::CSignalWatcher(QObject* parent)
    : QObject(parent), m_taker(std::make_unique<Taker>()) {
    g_done = m_taker->done;
    g_pending = m_taker->pending;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    connect(&m_taker->notifier, &QWinEventNotifier::activated, this, [this] {
        ::ResetEvent(m_taker->pending);
        emit received();
    });
}

CSignalWatcher::~CSignalWatcher() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    m_taker->notifier.setEnabled(false);
    g_pending = nullptr;
    ::SetEvent(m_taker->done);
    ::CloseHandle(m_taker->pending);
}

std::intptr_t CSignalWatcher::PendingHandle() const {
    return reinterpret_cast<std::intptr_t>(m_taker->pending);
}
