#pragma once

#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

// "<what>: <the reason errno holds>", for messages about a failed system call.
inline QString ErrnoText(const QString& what) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Closes `fd` unless it is closed already, and marks it closed.
inline void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
