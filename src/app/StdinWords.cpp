#include "app/StdinWords.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
// A longer line is handed on in pieces of this size, so a stream without newlines stays bounded.
constexpr std::size_t kLongestLine = 1024;
}  // namespace

CStdinWords::CStdinWords(int fd, QObject* parent) : QObject(parent), m_fd(fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
        return;  // no input at all (closed descriptor)
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CStdinWords::ReadAvailable);
}

void CStdinWords::ReadAvailable() {
    char buffer[512];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        EmitLine(std::exchange(m_pending, {}));
        Stop();
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
            EmitLine(std::exchange(m_pending, {}));
        } else {
            m_pending.push_back(buffer[i]);
            if (m_pending.size() == kLongestLine) {
                EmitLine(std::exchange(m_pending, {}));
            }
        }
    }
}

void CStdinWords::EmitLine(const std::string& line) {
    constexpr std::string_view kBlank = " \t\r\v\f";
    const std::size_t begin = line.find_first_not_of(kBlank);
    if (begin == std::string::npos) {
        return;
    }
    const std::size_t end = line.find_last_not_of(kBlank);
    emit wordReceived(line.substr(begin, end - begin + 1));
}

void CStdinWords::Stop() {
    if (m_notifier != nullptr) {
        m_notifier->setEnabled(false);
    }
}
