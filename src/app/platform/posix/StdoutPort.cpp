#include "app/StdoutPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>

namespace {
bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

// Every write is made here, and a failed one tells its failure itself: nothing is lost later.
CStdoutPort::CStdoutPort(std::intptr_t interrupt,
                         const std::function<void(const std::string& why)>& /*onLost*/)
    : m_interrupt(interrupt),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_isFile(IsRegularFile(STDOUT_FILENO)) {
    std::signal(SIGPIPE, SIG_IGN);
}

CStdoutPort::~CStdoutPort() {
    if (m_wake >= 0) {
        ::close(static_cast<int>(m_wake));
    }
}

long CStdoutPort::Write(const char* data, std::size_t size, std::string& why) {
    // A pipe that has room takes this much without blocking.
    const ssize_t n = ::write(STDOUT_FILENO, data, std::min(size, std::size_t{PIPE_BUF}));
    if (n > 0) {
        m_written.Written(std::string_view(data, static_cast<std::size_t>(n)));
        return n;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return 0;
    }
    const int error = errno;
    CutToLastLineEnd();
    why = n == 0 || error == EPIPE
              ? "standard output is closed"
              : std::string("standard output cannot be written: ") + std::strerror(error);
    return -1;
}

void CStdoutPort::CutToLastLineEnd() {
    if (!m_isFile || m_written.Partial() == 0) {
        return;
    }
    // What the file held before the program's first line is left as it was.
    const off_t end = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    const auto partial = static_cast<off_t>(m_written.Partial());
    if (end >= partial && ::ftruncate(STDOUT_FILENO, end - partial) == 0) {
        m_written.CutToWholeLines();
    }
}

bool CStdoutPort::HasRoom() const {
    pollfd room{STDOUT_FILENO, POLLOUT, 0};
    return m_isFile || ::poll(&room, 1, 0) > 0;
}

CStdoutPort::Wait CStdoutPort::Await(int endingMs) {
    const bool ending = endingMs >= 0;
    pollfd fds[] = {{STDOUT_FILENO, POLLOUT, 0},
                    {static_cast<int>(m_wake), POLLIN, 0},
                    {static_cast<int>(m_interrupt), POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(fds, ending ? 1 : 3, ending ? endingMs : -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || fds[0].revents != 0) {
        return Wait::Room;
    }
    if (ready == 0) {
        return Wait::TimedOut;
    }
    return fds[2].revents != 0 ? Wait::Interrupted : Wait::Woken;
}

void CStdoutPort::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(static_cast<int>(m_wake), &one, sizeof one);
}

// What standard output took is in the kernel's hands already.
void CStdoutPort::Finish(int /*graceMs*/) {}
