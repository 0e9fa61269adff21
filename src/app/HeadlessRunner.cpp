#include "app/HeadlessRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "app/LogEscape.h"
#include "app/SettingsFile.h"
#include "app/StderrMessage.h"
#include "serial/PortConnection.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/VirtualPort.h"

namespace {

// The virtual port is always COM1, so that the same command line gives the same log everywhere.
constexpr std::int32_t kVirtualPortNumber = 1;
// A device the window has never numbered.
constexpr std::int32_t kUnnumberedDevice = 1;

void Complain(const std::string& text) { SayOnStderr(QString::fromStdString(EscapeLogLine(text))); }

// A device keeps the number the window shows for it; the window's settings are only read.
std::int32_t DeviceNumber(const QString& path) {
    const std::unique_ptr<QSettings> settings = OpenSettingsFile();
    if (!settings) {
        return kUnnumberedDevice;
    }
    ReportUnreadableSettings(*settings);
    return SavedPortNumber(*settings, path).value_or(kUnnumberedDevice);
}

NumberedPort ChoosePort(const CommandLine& options) {
    if (!options.devices.empty()) {
        const QString path = QString::fromLocal8Bit(options.devices.front());
        return NumberedPort{path, QString(), DeviceNumber(path), false};
    }
    return NumberedPort{options.virtualPath ? QString::fromLocal8Bit(*options.virtualPath)
                                            : CVirtualPort::DefaultLinkPath(),
                        QStringLiteral("虚拟串口"), kVirtualPortNumber, true};
}

}  // namespace

CHeadlessRunner::CHeadlessRunner(const CommandLine& options)
    : m_options(options),
      m_log(
          [this] {
              Complain("standard output is closed");
              Finish(kExitFailure);
          },
          m_signals.PendingDescriptor()),
      m_port(ChoosePort(options)),
      m_serial(m_port),
      m_engine(EngineLinks{m_serial, m_log, m_clock, m_beeper, *this, m_random}) {
    // A reader that goes away shows as a failed write, not as a death that leaves the link.
    std::signal(SIGPIPE, SIG_IGN);
    connect(
        this, &CHeadlessRunner::measureClickPosted, this,
        [this] { m_engine.OnBnClickedMeasureBp(); }, Qt::QueuedConnection);
    connect(this, &CHeadlessRunner::finishRequested, this, &CHeadlessRunner::CloseAndExit,
            Qt::QueuedConnection);
    connect(&m_signals, &CSignalWatcher::received, this, [this] { Finish(kExitOk); });
    connect(&m_stdin, &CStdinWords::wordReceived, this,
            [this](const std::string& word) { OnWord(word); });
    connect(&m_serial, &CKeskSerial::deviceLost, this, [this] { OnDeviceLost(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { m_engine.OnTimer(); });
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(options.tickMs);
}

int CHeadlessRunner::Run() {
    m_engine.m_nModel = m_options.model;
    m_random.Seed(m_options.seed ? *m_options.seed
                                 : static_cast<std::uint32_t>(std::time(nullptr)));
    if (m_options.mounted) {
        m_engine.m_bMounted = true;
        m_engine.OnBnClickedMount();
    }
    if (!OpenPort()) {
        return kExitFailure;
    }
    m_timer.start();
    return QCoreApplication::exec();
}

bool CHeadlessRunner::OpenPort() {
    const NumberedPort& port = m_port.Port();
    if (port.path.isEmpty()) {
        Complain(
            "no private runtime folder for the virtual port ($XDG_RUNTIME_DIR is not set or "
            "not usable); give its path with --virtual PATH");
        return false;
    }
    const QString what =
        port.isVirtual ? QStringLiteral("the virtual port at ") + port.path : port.path;
    // The path comes first on standard output, and only once the port is really there.
    m_log.Hold();
    const OpenAttempt attempt = OpenPortEntry(
        PortEntryText(port).toStdString(), m_engine, m_serial, m_log,
        [this](std::uint32_t eventWord) { m_engine.OnSerialEvent(eventWord); },
        [](std::string_view text) { Complain(std::string(text)); });
    if (attempt != OpenAttempt::Opened) {
        Complain("cannot open " + what.toStdString() + ": " + m_serial.ErrorString().toStdString());
        return false;
    }
    if (port.isVirtual) {
        m_log.WriteLine(QFile::encodeName(port.path).toStdString());
    }
    m_log.Release();
    return true;
}

void CHeadlessRunner::OnWord(const std::string& word) {
    if (word == "mount" || word == "dismount") {
        const bool mount = word == "mount";
        if (m_engine.m_bMounted == mount) {
            Complain(mount ? "the rider is on the bicycle already" : "no rider on the bicycle");
            return;
        }
        m_engine.m_bMounted = mount;
        m_engine.OnBnClickedMount();
        Complain(mount ? "rider mounted" : "rider dismounted");
    } else if (word == "measure") {
        if (m_engine.m_nBpState != 0) {
            Complain("a measurement is running already");
            return;
        }
        m_engine.OnBnClickedMeasureBp();
        Complain("measurement started");
    } else if (word == "quit") {
        Finish(kExitOk);
    } else {
        Complain("unknown word '" + word + "' (the words are mount, dismount, measure and quit)");
    }
}

void CHeadlessRunner::OnDeviceLost() {
    m_log.AppendLog(std::string(kDeviceLostText));
    Complain("the device " + m_port.Port().path.toStdString() + " went away");
    Finish(kExitFailure);
}

void CHeadlessRunner::Finish(int exitCode) {
    // From the moment the end is asked for: a signal that has been handled no longer cuts a wait
    // for standard output short, and the events before the end may still write.
    m_log.StopWaiting();
    if (!m_finishing) {
        m_finishing = true;
        emit finishRequested(exitCode);
    }
}

void CHeadlessRunner::CloseAndExit(int exitCode) {
    m_timer.stop();
    if (m_serial.IsOpen()) {
        ClosePort(m_serial, m_log);
    }
    QCoreApplication::exit(exitCode);
}
