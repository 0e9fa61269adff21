/*
 * Gives the serial tests real terminals to run on and ways to observe them. A socat process joins
 * two pseudo-terminals; the engine's serial component can open one while Station reads and writes
 * the other through a plain descriptor. Waiting for a reply goes through WaitFor, which keeps the
 * Qt event loop running, so the engine can answer on the same thread that waits. The remaining
 * helpers look up a port's list entry, find the process's own descriptor for a terminal, and
 * compare its `stty` output with expected settings.
 */
#include "IoSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <array>

#include "serial/PortList.h"

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Wakes the blocking wait below now and then, so that `done` and the deadline are checked.
    QTimer tick;
    tick.start(10);
    // The condition is tested before the deadline, so a timeout of 0 still checks it once.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double CpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Dividing by 1000.0 keeps fractions: 1 s and 250500 us give 1250.5.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

SocatPair::SocatPair(const QString& dir)
    : ours(dir + QStringLiteral("/ours")), station(dir + QStringLiteral("/station")) {
    // socat writes its notices to standard error; merging the channels lets readAll() below see
    // them.
    m_socat.setProcessChannelMode(QProcess::MergedChannels);
    m_socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                            QStringLiteral("pty,raw,echo=0,link=") + ours,
                                            QStringLiteral("pty,raw,echo=0,link=") + station});
    QByteArray said;
    QDeadlineTimer deadline(kWaitMs);
    // Output is accumulated because the phrase may arrive split over two reads. An early exit of
    // socat, or a failed start, ends the loop before the deadline.
    while (!said.contains("starting data transfer loop") && !deadline.hasExpired() &&
           m_socat.state() != QProcess::NotRunning) {
        // The deadline may run out after the loop test, so the wait is kept at 1 ms or more.
        m_socat.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        said += m_socat.readAll();
    }
    m_started = said.contains("starting data transfer loop");
}

SocatPair::~SocatPair() { Kill(); }

void SocatPair::Kill() {
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.kill();
        m_socat.waitForFinished(kWaitMs);
    }
}

Station::~Station() { Close(); }

bool Station::Open(const QString& path, bool makeRaw) {
    Close();
    // O_NONBLOCK is what lets ReadWaiting() return when the line is empty. O_CLOEXEC keeps child
    // processes from inheriting the descriptor and holding the terminal open.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || !makeRaw) {
        return m_fd >= 0;
    }
    termios tio{};
    ::tcgetattr(m_fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_fd, TCSANOW, &tio);
    return true;
}

void Station::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Resetting to -1 makes a repeated Close() do nothing, which Open() and the destructor
        // rely on.
        m_fd = -1;
    }
}

bool Station::Send(const std::string& bytes) {
    // A partial write counts as failure, though the bytes already accepted stay sent.
    return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string Station::ReadWaiting() {
    std::string text;
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        // An empty line (-1), an error and end of file (0) all end the read alike, so the caller
        // can't tell them apart.
        if (n <= 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::string Station::ReadReply(int timeoutMs) {
    std::string text;
    WaitFor(
        [&] {
            // A reply may come in pieces, so they are joined across calls. On timeout the partial
            // text is still returned, and anything read after the CR is kept too.
            text += ReadWaiting();
            return text.find('\r') != std::string::npos;
        },
        timeoutMs);
    return text;
}

LinkedEngine::LinkedEngine(const QString& dir, QStringList extraDevices, QString virtualLinkPath)
    : settings(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat),
      catalog(settings, std::move(extraDevices), std::move(virtualLinkPath)),
      serial(catalog) {
    QObject::connect(&serial, &CKeskSerial::deviceLost, [this] {
        ++lost;
        log.AppendLog(std::string(kDeviceLostText));
    });
}

std::string LinkedEngine::EntryFor(const QString& path) {
    for (const NumberedPort& port : catalog.Ports()) {
        // Paths are compared as text, without resolving links; no match gives an empty entry.
        if (port.path == path) {
            return PortEntryText(port).toStdString();
        }
    }
    return {};
}

std::int32_t LinkedEngine::NumberFor(const QString& path) {
    return FindPortNumber(EntryFor(path)).value_or(0);
}

OpenAttempt LinkedEngine::OpenEntry(const std::string& entry) {
    return OpenPortEntry(
        entry, engine, serial, log, [this](std::uint32_t word) { engine.OnSerialEvent(word); },
        [](std::string_view) {});
}

std::string LinkedEngine::Ask(Station& station, const std::string& command) {
    // An empty result means either a failed send or silence until the timeout.
    if (!station.Send(command)) {
        return {};
    }
    return station.ReadReply();
}

std::size_t LinkedEngine::SendLines() const {
    std::size_t n = 0;
    for (const std::string& line : log.lines) {
        // A line counts once, however often it holds the text.
        n += line.find(" - Send: ") != std::string::npos ? 1 : 0;
    }
    return n;
}

int OwnDescriptorFor(const QString& path) {
    // The entries in /proc/self/fd point to the real device, so a link such as `ours` must be
    // resolved before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == target) {
            return name.toInt();
        }
    }
    return -1;
}

QString SttyOn(int fd) {
    QProcess stty;
    // Runs in the child before stty starts. stty reports on its standard input, and the copy made
    // by dup2 stays open across exec even if `fd` is close-on-exec.
    stty.setChildProcessModifier([fd] { ::dup2(fd, STDIN_FILENO); });
    stty.start(QStringLiteral("stty"), {QStringLiteral("-a")});
    stty.waitForFinished(kWaitMs);
    return QString::fromLocal8Bit(stty.readAllStandardOutput());
}

QStringList MissingSettings(const QString& stty, const QStringList& settings) {
    QStringList missing;
    for (const QString& setting : settings) {
        // Whole words only: "echo" must not be found inside "-echo", while "cs8" may be followed
        // by a space, a semicolon or the end.
        const QRegularExpression word(QStringLiteral("(^|[\\s;])") +
                                      QRegularExpression::escape(setting) +
                                      QStringLiteral("($|[\\s;])"));
        if (!word.match(stty).hasMatch()) {
            missing.append(setting);
        }
    }
    return missing;
}

QStringList Raw8N1(int baud) {
    // A leading minus means switched off: "-parenb" is no parity, "-cstopb" one stop bit.
    return {QStringLiteral("speed %1 baud").arg(baud),
            QStringLiteral("cs8"),
            QStringLiteral("-parenb"),
            QStringLiteral("-cstopb"),
            QStringLiteral("-crtscts"),
            QStringLiteral("-icanon"),
            QStringLiteral("-echo"),
            QStringLiteral("-opost"),
            QStringLiteral("-icrnl")};
}
