#include "app/HeadlessRunner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "app/SettingsFile.h"
#include "app/StderrMessage.h"
#include "engine/LogEscape.h"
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
      m_log([this] { emit outputFailed(); },
            [] { Complain("standard output is not read: the simulator waits for its reader"); },
            m_signals.PendingDescriptor()),
      m_seed(options.seed ? *options.seed : static_cast<std::uint32_t>(std::time(nullptr))),
      m_port(ChoosePort(options)),
      m_serial(m_port),
      m_steering(m_serial, m_log, m_clock, m_seed),
      m_engine(EngineLinks{m_steering.Line(), m_log, m_clock, m_beeper, *this, m_random}) {
    m_steering.Attach(m_engine, *this, options.tickMs);
    // A reader that goes away shows as a failed write, not as a death that leaves the link.
    std::signal(SIGPIPE, SIG_IGN);
    connect(
        this, &CHeadlessRunner::measureClickPosted, this,
        [this] { m_engine.OnBnClickedMeasureBp(); }, Qt::QueuedConnection);
    connect(this, &CHeadlessRunner::finishRequested, this, &CHeadlessRunner::CloseAndExit,
            Qt::QueuedConnection);
    // Also from the log's writer thread.
    connect(
        this, &CHeadlessRunner::outputFailed, this,
        [this] {
            Complain("standard output is closed");
            Finish(kExitFailure);
        },
        Qt::QueuedConnection);
    connect(&m_signals, &CSignalWatcher::received, this, [this] { Finish(kExitOk); });
    connect(&m_stdin, &CStdinWords::wordReceived, this,
            [this](const std::string& line) { OnCommandLine(line); });
    connect(&m_serial, &CKeskSerial::deviceLost, this, [this] { OnDeviceLost(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { m_steering.Controller().Tick(); });
    // Each event's lines reach standard output before the program sleeps again, and a command's
    // lines before its reply on the control socket.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { m_log.HandOn(); });
    m_steering.SetBeforeReply([this] { m_log.HandOn(); });
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(options.tickMs);
}

int CHeadlessRunner::Run() {
    m_engine.m_nModel = m_options.model;
    m_random.Seed(m_seed);
    m_engine.UseRider(m_options.physio);
    if (m_options.mounted) {
        m_engine.m_bMounted = true;
        m_engine.OnBnClickedMount();
    }
    if (m_options.scenarioPath) {
        m_scenario = CSteering::LoadScenario(*m_options.scenarioPath);
        if (!m_scenario.error.empty()) {
            // "FILE:LINE: reason" alone, as compilers write it, so editors can jump to the line.
            std::fputs((EscapeLogLine(m_scenario.error) + "\n").c_str(), stderr);
            return kExitUsage;
        }
    }
    if (m_options.controlPath) {
        QString error;
        if (!m_steering.Listen(QString::fromLocal8Bit(*m_options.controlPath), error)) {
            Complain(error.toStdString());
            return kExitFailure;
        }
    }
    if (!OpenPort()) {
        return kExitFailure;
    }
    // No station byte is read and no tick runs before the event loop does, so for the station these
    // lines run before the port opens; their "Ctrl" lines follow the opening's.
    m_steering.RunUntimedLines(m_scenario);
    m_steering.StartTimeline(m_scenario);
    if (!m_finishing && !m_steering.Controller().Paused()) {
        m_timer.start();
    }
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

void CHeadlessRunner::OnCommandLine(const std::string& line) {
    const ControlResult result = m_steering.Controller().Execute(line);
    const std::string& text = result.data.empty() ? result.text : result.data;
    if (!text.empty()) {
        // The command's log first, as a terminal showing both would have it.
        m_log.HandOn();
        Complain(text);
    }
}

void CHeadlessRunner::SetTicking(bool ticking) {
    if (!ticking) {
        m_timer.stop();
    } else if (!m_finishing && m_serial.IsOpen()) {
        m_timer.start();
    }
}

void CHeadlessRunner::SetTickPeriod(std::int32_t ms) { m_timer.setInterval(ms); }

bool CHeadlessRunner::HangUp(std::int32_t seconds, std::string& reason) {
    if (!m_serial.HangUp(seconds)) {
        reason = "the port is not open";
        return false;
    }
    return true;
}

PortState CHeadlessRunner::Port() const {
    PortState state;
    state.path = QFile::encodeName(m_port.Port().path).toStdString();
    state.open = m_serial.IsOpen() && !m_serial.IsHungUp();
    return state;
}

void CHeadlessRunner::ReportScenarioError(const std::string& message) {
    Complain(*m_options.scenarioPath + ": " + message);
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
    m_steering.FlushReplies();
    if (m_serial.IsOpen()) {
        ClosePort(m_steering.Line(), m_log);
    }
    QCoreApplication::exit(exitCode);
}
