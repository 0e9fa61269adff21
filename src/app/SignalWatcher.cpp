/*
 * Signals cross from the handler to the event loop through a non-blocking pipe: the handler writes
 * the signal's number as one byte, the notifier sees the read end turn readable, and Drain emits
 * one received() for each byte. The pipe is global because a signal handler is given no object.
 */
#include "app/SignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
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
    struct sigaction action {};
    action.sa_handler = WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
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
    // Reads until the empty pipe fails with EAGAIN instead of blocking. SIGTERM comes in as byte
    // 15 and leaves as received(15).
    while ((n = ::read(g_signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            emit received(bytes[i]);
        }
    }
}
