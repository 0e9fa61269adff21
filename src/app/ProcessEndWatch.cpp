#include "app/ProcessEndWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CProcessEndWatch::~CProcessEndWatch() {
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CProcessEndWatch::Watch(pid_t pid, std::string& error) {
    // The system call itself: the C library's wrapper is missing or unusable from C++ in older
    // releases.
    m_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
    if (m_fd < 0) {
        error = "cannot follow process " + std::to_string(pid) + ": " + std::strerror(errno);
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Stays readable from now on.
        m_notifier->setEnabled(false);
        emit ended();
    });
    return true;
}
