/*
 * Gives a test the station's side of a serial line: it makes a raw pseudo-terminal itself or opens
 * a device that already exists, then sends and collects bytes through one non-blocking descriptor.
 */
#include "StationPty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>
#include <array>

StationPty::StationPty() {
    std::array<char, 128> name{};
    if (openpty(&m_master, &m_slave, name.data(), nullptr, nullptr) != 0) {
        qFatal("openpty failed");
    }
    termios raw{};
    tcgetattr(m_slave, &raw);
    // Raw mode turns off echo and the CR/LF translation, so a carriage return arrives as the byte
    // that was sent.
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name.data());
}

StationPty::StationPty(const QString& devicePath) : m_path(devicePath) {
    m_master = open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0) {
        qFatal("cannot open %s", qPrintable(devicePath));
    }
}

StationPty::~StationPty() { Vanish(); }

void StationPty::Send(std::string_view bytes) {
    QCOMPARE(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

const std::string& StationPty::Received() {
    std::array<char, 4096> buffer{};
    ssize_t count = 0;
    // Ends at the first read that gives nothing, so the call never waits; tests poll it instead.
    while ((count = read(m_master, buffer.data(), buffer.size())) > 0) {
        m_received.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return m_received;
}

void StationPty::Vanish() {
    for (int* fd : {&m_slave, &m_master}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}
