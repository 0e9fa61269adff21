#include "app/SignalWatcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace {

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kStopSignals) {
        sigaddset(&set, number);
    }
    return set;
}

// Never runs while the signals are blocked, as they are in every thread; installed so that a
// thread that unblocks them (a library's) cannot let one end the process, and so that the
// process shows that it catches them.
extern "C" void IgnoreStray(int) {}

}  // namespace

void PrepareProcessSignals() {
    const sigset_t stops = StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void CSignalWatcher::RequestStop() { ::kill(::getpid(), SIGTERM); }

struct CSignalWatcher::Taker {
    std::array<int, 2> pipe{-1, -1};
    std::array<struct sigaction, kStopSignals.size()> before{};
    std::atomic<bool> stopping{false};
    std::thread thread;
    QSocketNotifier* notifier = nullptr;

    void Run() {
        const sigset_t stops = StopSignals();
        for (;;) {
            int number = 0;
            if (::sigwait(&stops, &number) != 0 || stopping.load()) {
                return;
            }
            const auto byte = static_cast<unsigned char>(number);
            // A full pipe already says that a request waits.
            [[maybe_unused]] const ssize_t ignored = ::write(pipe[1], &byte, 1);
        }
    }
};

CSignalWatcher::CSignalWatcher(QObject* parent)
    : QObject(parent), m_taker(std::make_unique<Taker>()) {
    // Also here, for a program whose main did not: the taker's thread starts with them blocked.
    PrepareProcessSignals();
    if (::pipe2(m_taker->pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = IgnoreStray;
    action.sa_mask = StopSignals();
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &action, &m_taker->before[i]);
    }
    m_taker->notifier = new QSocketNotifier(m_taker->pipe[0], QSocketNotifier::Read, this);
    connect(m_taker->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        bool any = false;
        while (::read(m_taker->pipe[0], bytes, sizeof bytes) > 0) {
            any = true;
        }
        if (any) {
            emit received();
        }
    });
    m_taker->thread = std::thread([taker = m_taker.get()] { taker->Run(); });
}

CSignalWatcher::~CSignalWatcher() {
    if (m_taker->thread.joinable()) {
        m_taker->stopping = true;
        ::pthread_kill(m_taker->thread.native_handle(), kStopSignals.front());
        m_taker->thread.join();
        for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
            ::sigaction(kStopSignals[i], &m_taker->before[i], nullptr);
        }
    }
    delete m_taker->notifier;
    for (int& fd : m_taker->pipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::intptr_t CSignalWatcher::PendingHandle() const { return m_taker->pipe[0]; }
