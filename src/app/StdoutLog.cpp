#include "app/StdoutLog.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "engine/LogEscape.h"

CStdoutLog::CStdoutLog(std::function<void()> onFailure, int interruptFd)
    : m_onFailure(std::move(onFailure)), m_interruptFd(interruptFd) {}

void CStdoutLog::AppendLog(std::string line) {
    if (m_holding) {
        m_held.push_back(std::move(line));
    } else {
        WriteLine(line);
    }
}

void CStdoutLog::ClearLog() { m_held.clear(); }

void CStdoutLog::Release() {
    m_holding = false;
    for (const std::string& line : std::exchange(m_held, {})) {
        WriteLine(line);
    }
}

void CStdoutLog::WriteLine(std::string_view text) {
    if (m_failed || m_gaveUp) {
        return;
    }
    std::string out = EscapeLogLine(text);
    out.push_back('\n');
    std::string_view rest = out;
    while (!rest.empty()) {
        if (!AwaitRoom()) {
            m_gaveUp = true;
            return;
        }
        // A pipe that has room takes this much without blocking.
        const ssize_t n =
            ::write(STDOUT_FILENO, rest.data(), std::min(rest.size(), std::size_t{PIPE_BUF}));
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            m_failed = true;
            m_onFailure();
            return;
        }
    }
}

bool CStdoutLog::AwaitRoom() const {
    pollfd fds[] = {{STDOUT_FILENO, POLLOUT, 0}, {m_interruptFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, m_waiting ? 2 : 1, m_waiting ? -1 : 0);
        if (ready >= 0 || errno != EINTR) {
            // Room, or an error that the write will tell.
            return ready != 0 && (ready < 0 || fds[0].revents != 0);
        }
    }
}
