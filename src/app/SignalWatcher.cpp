#include "app/SignalWatcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

int g_signalPipe[2] = {-1, -1};
sigset_t g_watched;

// The watched signals stay blocked in the thread that took one until the event loop has read
// it: a sender that never pauses would otherwise have the handler run again at every return to
// the program, which then never got to end.
extern "C" void WriteSignalToPipe(int signalNumber, siginfo_t*, void* context) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    auto* interrupted = static_cast<ucontext_t*>(context);
    for (int watched = 1; watched < NSIG; ++watched) {
        if (sigismember(&g_watched, watched) == 1) {
            sigaddset(&interrupted->uc_sigmask, watched);
        }
    }
    errno = savedErrno;
}

}  // namespace

CSignalWatcher::CSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(signalNumbers) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalWatcher::Drain);
    sigemptyset(&g_watched);
    for (const int signalNumber : m_signals) {
        sigaddset(&g_watched, signalNumber);
    }
    struct sigaction action {};
    action.sa_sigaction = WriteSignalToPipe;
    action.sa_mask = g_watched;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (const int signalNumber : m_signals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

CSignalWatcher::~CSignalWatcher() {
    // Done before the pipe closes: a handler running later would write to a closed or reused
    // descriptor.
    for (const int signalNumber : m_signals) {
        std::signal(signalNumber, SIG_IGN);
    }
    delete m_notifier;
    for (int& fd : g_signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

int CSignalWatcher::PendingDescriptor() const { return g_signalPipe[0]; }

void CSignalWatcher::Drain() {
    unsigned char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(g_signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            emit received(bytes[i]);
        }
    }
    // Only now, so that a signal that was waiting comes in for the next pass of the loop.
    ::pthread_sigmask(SIG_UNBLOCK, &g_watched, nullptr);
}
