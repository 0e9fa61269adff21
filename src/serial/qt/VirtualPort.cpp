#include "serial/qt/VirtualPort.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/Serial.h"
#include "serial/qt/Posix.h"
#include "serial/qt/VirtualPortLine.h"

namespace {

constexpr int kTemporaryNameAttempts = 100;

enum class LinkPath { Free, LeftByAnEarlierRun, Taken };

// Under the lock, which no running port of ours holds now: a link the lock file records was made
// by a run that has ended without removing it, and may go. Anything else is somebody else's,
// also a link of this user to a terminal (a socat link, say).
LinkPath Inspect(const QByteArray& path, const CLinkLock& lock) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        return errno == ENOENT ? LinkPath::Free : LinkPath::Taken;
    }
    return lock.IsEarlierLink(path) ? LinkPath::LeftByAnEarlierRun : LinkPath::Taken;
}

// A name beside `link` that nobody can foresee, so that nobody can take it first.
QByteArray TemporaryName(const QByteArray& link) {
    std::array<unsigned char, 8> noise{};
    if (::getrandom(noise.data(), noise.size(), 0) != static_cast<ssize_t>(noise.size())) {
        return {};
    }
    return link + ".new-" +
           QByteArray(reinterpret_cast<const char*>(noise.data()), noise.size()).toHex();
}

// A folder for the default link: ours alone, so nobody else can have put anything there.
bool IsPrivateFolder(const QString& folder) {
    struct stat st {};
    return !folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Qt's own folder when $XDG_RUNTIME_DIR is unset, made as Qt makes it: asked of Qt, it is
// found with a warning on standard error, on every headless run outside a desktop session.
QString FallbackRuntimeFolder() {
    const uid_t uid = ::geteuid();
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    const bool named =
        ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
    const QString user = named ? QFile::decodeName(found->pw_name) : QString::number(uid);
    QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    // One that exists already is taken only when it is private, as any runtime folder.
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

bool ApplyLine(int fd, const LineSettings& line) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8;
    tio.c_cflag |= line.stopBits == kTwoStopBits ? CSTOPB : 0;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (line.baud > 0 && ::cfsetspeed(&tio, static_cast<speed_t>(line.baud)) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

QString CVirtualPort::DefaultLinkPath() {
    const QString folder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                               ? FallbackRuntimeFolder()
                               : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return IsPrivateFolder(folder) ? folder + QStringLiteral("/trevano-tty") : QString();
}

std::unique_ptr<CVirtualPort> CVirtualPort::Create(const QString& linkPath, QString& error) {
    const QByteArray link = QFile::encodeName(linkPath);
    const QString taken = linkPath + QStringLiteral(" exists and is not a link of this program");
    std::unique_ptr<CVirtualPort> port(new CVirtualPort);
    if (!port->m_lock.Acquire(link, error)) {
        return nullptr;
    }
    const LinkPath before = Inspect(link, port->m_lock);
    if (before == LinkPath::Taken) {
        error = taken;
        return nullptr;
    }

    port->m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> slaveName{};
    if (port->m_master < 0 || ::grantpt(port->m_master) != 0 || ::unlockpt(port->m_master) != 0 ||
        ::ptsname_r(port->m_master, slaveName.data(), slaveName.size()) != 0 ||
        ::fcntl(port->m_master, F_SETFL, O_NONBLOCK) != 0) {
        error = ErrnoText(QStringLiteral("pseudo-terminal"));
        return nullptr;
    }
    port->m_slavePath = QString::fromLocal8Bit(slaveName.data());
    // Held for our whole life: without it a station's hang-up leaves the master in an endless
    // hang-up state that wakes every poll.
    port->m_slave = ::open(slaveName.data(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (port->m_slave < 0 || !ApplyLine(port->m_slave, port->m_line)) {
        error = ErrnoText(port->m_slavePath);
        return nullptr;
    }
    port->m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (port->m_watch < 0 ||
        ::inotify_add_watch(port->m_watch, slaveName.data(), IN_OPEN | IN_CLOSE) < 0) {
        error = ErrnoText(QStringLiteral("inotify"));
        return nullptr;
    }

    // The link appears complete or not at all: made under a temporary name, recorded, then
    // renamed.
    QByteArray temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = TemporaryName(link);
        if (!temporary.isEmpty() && ::symlink(slaveName.data(), temporary.constData()) == 0) {
            break;
        }
        if (temporary.isEmpty() || errno != EEXIST || attempt == kTemporaryNameAttempts) {
            error = ErrnoText(temporary.isEmpty() ? QStringLiteral("random name")
                                                  : QFile::decodeName(temporary));
            return nullptr;
        }
    }
    const unsigned int flags = before == LinkPath::Free ? RENAME_NOREPLACE : 0;
    if (!port->m_lock.Record(temporary) ||
        ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, link.constData(), flags) != 0) {
        const int failure = errno;
        ::unlink(temporary.constData());
        errno = failure;
        error = failure == EEXIST ? taken : ErrnoText(linkPath);
        return nullptr;
    }
    port->m_linkPath = linkPath;

    port->m_masterNotifier =
        std::make_unique<QSocketNotifier>(port->m_master, QSocketNotifier::Read);
    port->m_masterNotifier->setEnabled(false);
    connect(port->m_masterNotifier.get(), &QSocketNotifier::activated, port.get(),
            &CVirtualPort::OnMasterReadable);
    port->m_watchNotifier = std::make_unique<QSocketNotifier>(port->m_watch, QSocketNotifier::Read);
    connect(port->m_watchNotifier.get(), &QSocketNotifier::activated, port.get(),
            &CVirtualPort::TrackStations);
    return port;
}

CVirtualPort::~CVirtualPort() { Shutdown(0); }

bool CVirtualPort::Setup(const LineSettings& line) {
    // A pseudo-terminal always carries 8 data bits without parity.
    if (line.dataBits != 8 || line.parity != kParityNone) {
        return false;
    }
    m_line = line;
    return ApplyLine(m_slave, m_line);
}

bool CVirtualPort::Configure(std::uint32_t handshake) {
    // A pseudo-terminal has no modem lines and nothing to hold back; only "none" fits it.
    return handshake == kHandshakeOff;
}

void CVirtualPort::Activate() { m_masterNotifier->setEnabled(true); }

std::int64_t CVirtualPort::ReadAvailable(char* data, std::int64_t size) {
    // Bytes that came after the short read notify again, so the read that would find the terminal
    // empty is spared (a system call per query).
    if (std::exchange(m_drainedInNotification, false)) {
        if (m_masterNotifier) {
            m_masterNotifier->setEnabled(true);
        }
        return 0;
    }
    const ssize_t n = ::read(m_master, data, static_cast<std::size_t>(size));
    if (n > 0) {
        m_ownerRead = true;
        m_drainedInNotification = m_countedForNotification && n < size;
        return n;
    }
    // Drained: the next arrival may notify again.
    if (m_masterNotifier && (n == 0 || errno == EAGAIN || errno == EINTR)) {
        m_masterNotifier->setEnabled(true);
    }
    return 0;
}

std::int64_t CVirtualPort::WriteSome(const char* data, std::int64_t size) {
    if (!m_countedForNotification) {
        TrackStations();
    }
    // Nobody listens: like a line with no station on it, the bytes go nowhere, and none wait
    // for the next station.
    if (m_stationOpens == 0) {
        return size;
    }
    const ssize_t n = ::write(m_master, data, static_cast<std::size_t>(size));
    return n > 0 ? n : 0;
}

std::uint32_t CVirtualPort::ClearErrors() { return 0; }

// Nothing waits in user space: writes went to the terminal at once.
void CVirtualPort::Shutdown(int) {
    m_masterNotifier.reset();
    m_watchNotifier.reset();
    if (!m_linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_linkPath);
        if (m_lock.IsOwnLink(link)) {
            ::unlink(link.constData());
        }
        m_linkPath.clear();
        m_lock.Remove();
    }
    CloseFd(m_watch);
    CloseFd(m_slave);
    CloseFd(m_master);
    m_lock.Release();
}

void CVirtualPort::OnMasterReadable() {
    TrackStations();
    // Quiet until the owner has read what waits (ReadAvailable re-arms), so an owner that does
    // not read is not woken again and again.
    m_masterNotifier->setEnabled(false);
    m_ownerRead = false;
    m_countedForNotification = true;
    // The settings the bytes came at are known before the bytes are read.
    SeeStationLine(false);
    emit readable(kSerialEventRxChar);
    m_countedForNotification = false;
    m_drainedInNotification = false;
    // An owner that took its share and stopped before the line ran dry is notified again once
    // the rest of the event loop has had its turn.
    if (m_ownerRead && m_masterNotifier && !m_masterNotifier->isEnabled()) {
        m_masterNotifier->setEnabled(true);
    }
}

void CVirtualPort::TrackStations() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool closed = false;
    // Each time the line went from no station to one, or back: told once the count is settled.
    std::vector<bool> changes;
    for (;;) {
        const ssize_t n = ::read(m_watch, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if ((event->mask & IN_OPEN) != 0 && m_stationOpens++ == 0) {
                changes.push_back(true);
            }
            if ((event->mask & IN_CLOSE) != 0 && m_stationOpens > 0) {
                closed = true;
                if (--m_stationOpens == 0) {
                    changes.push_back(false);
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (closed) {
        // Every write is preceded by this tracking, so what waits now was written before these
        // events: replies for the station that hung up, also when the next one has opened already.
        ::tcflush(m_slave, TCIFLUSH);
        if (m_stationOpens == 0) {
            ResetAfterHangUp();
        }
    }
    for (const bool open : changes) {
        emit stationPortChanged(open);
    }
    if (!changes.empty() && changes.back()) {
        SeeStationLine(true);
    }
}

void CVirtualPort::SeeStationLine(bool always) {
    std::int32_t baud = 0;
    bool twoStopBits = false;
    if (!ReadStationLine(m_master, baud, twoStopBits) ||
        (!always && baud == m_stationBaud && twoStopBits == m_stationTwoStopBits)) {
        return;
    }
    m_stationBaud = baud;
    m_stationTwoStopBits = twoStopBits;
    emit stationLineSeen(baud, twoStopBits);
}

void CVirtualPort::ResetAfterHangUp() {
    ::ioctl(m_slave, TIOCNXCL);
    ApplyLine(m_slave, m_line);
}
