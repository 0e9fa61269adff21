#include "app/ProcessEndWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

struct CProcessEndWatch::Handle {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Handle() {
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

CProcessEndWatch::CProcessEndWatch() : m_handle(std::make_unique<Handle>()) {}

CProcessEndWatch::~CProcessEndWatch() = default;

bool CProcessEndWatch::Watch(std::int32_t pid, std::string& error) {
    // The system call itself: the C library's wrapper is missing or unusable from C++ in older
    // releases.
    m_handle->fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
    if (m_handle->fd < 0) {
        error = "cannot follow process " + std::to_string(pid) + ": " + std::strerror(errno);
        return false;
    }
    m_handle->notifier = std::make_unique<QSocketNotifier>(m_handle->fd, QSocketNotifier::Read);
    connect(m_handle->notifier.get(), &QSocketNotifier::activated, this, [this] {
        // Stays readable from now on.
        m_handle->notifier->setEnabled(false);
        emit ended();
    });
    return true;
}
