#include "app/HeadlessRunner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "app/SettingsFile.h"
#include "app/StationStart.h"
#include "app/StderrMessage.h"
#include "control/ScenarioRun.h"
#include "output/LogEscape.h"
#include "serial/qt/PortCatalog.h"
#include "serial/qt/PortChannel.h"
#include "serial/qt/PortNaming.h"

namespace {

// The virtual port is always COM1, so that the same command line gives the same log everywhere.
constexpr std::int32_t kVirtualPortNumber = 1;
// A device the window has never numbered.
constexpr std::int32_t kUnnumberedDevice = 1;

void Complain(const std::string& text) { SayOnStderr(QString::fromStdString(EscapeLogLine(text))); }

// A device keeps the number the window shows for it; the window's settings are only read.
std::int32_t DeviceNumber(const QString& path) {
    if (const std::optional<std::int32_t> own = OwnPortNumber(path)) {
        return *own;
    }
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
                                            : DefaultVirtualLinkPath(),
                        QStringLiteral("虚拟串口"), kVirtualPortNumber, true};
}

}  // namespace

CHeadlessRunner::CHeadlessRunner(const CommandLine& options)
    : m_options(options),
      m_log([this](const std::string& why) { emit outputFailed(why); },
            [] { Complain("standard output is not read: the simulator waits for its reader"); },
            m_signals.PendingHandle()),
      m_port(ChoosePort(options)),
      m_station(m_port, m_log, m_beeper,
                options.seed ? *options.seed : static_cast<std::uint32_t>(std::time(nullptr)),
                options.tickMs,
                options.tapPath || options.replayPath ? EngineRole::Shadow : EngineRole::Answer) {
    connect(this, &CHeadlessRunner::finishRequested, this, &CHeadlessRunner::CloseAndExit,
            Qt::QueuedConnection);
    // Also from the log's writer thread.
    connect(
        this, &CHeadlessRunner::outputFailed, this,
        [this](const std::string& why) {
            Complain(why);
            Finish(kExitFailure);
        },
        Qt::QueuedConnection);
    connect(&m_signals, &CSignalWatcher::received, this, [this] { Finish(kExitOk); });
    connect(&m_stdin, &CStdinWords::wordReceived, this,
            [this](const std::string& line) { OnCommandLine(line); });
    connect(&m_stdin, &CStdinWords::lineRefused, this, &Complain);
    connect(&m_station, &CStation::portLost, this, [this] {
        OnPortLost("the device " + m_port.Port().path.toStdString() + " went away");
    });
    if (options.tapPath) {
        m_tap = std::make_unique<CTap>(m_station, QString::fromLocal8Bit(*options.tapPath));
        m_station.Controller().ShowValuesAsShadow("tap");
        connect(m_tap.get(), &CTap::deviceLost, this, [this] {
            OnPortLost("the device " + m_tap->DevicePath().toStdString() + " went away");
        });
    }
    connect(&m_station, &CStation::comeBackFailed, this,
            [this](const QString& reason) { OnPortLost(reason.toStdString()); });
    connect(&m_station, &CStation::quitRequested, this, [this] { Finish(kExitOk); });
    connect(&m_station, &CStation::scenarioFailed, this, [this](const std::string& message) {
        Complain(*m_options.scenarioPath + ": " + message);
    });
    connect(&m_station, &CStation::triggerFailed, this, &Complain);
    // Each event's lines reach standard output before the program sleeps again, and a command's
    // lines before its reply on the control socket.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { m_log.HandOn(); });
    m_station.SetBeforeReply([this] { m_log.HandOn(); });
}

int CHeadlessRunner::Run() {
    CSimulator& engine = m_station.Engine();
    engine.m_nModel = m_options.model;
    engine.UseRider(m_options.physio);
    if (m_options.lineMode) {
        m_station.LineCheck().SetMode(*ParseLineMode(*m_options.lineMode));
    }
    m_station.PacedLine().SetPacing(m_options.pace);
    if (m_options.mounted) {
        engine.m_bMounted = true;
        engine.OnBnClickedMount();
    }
    if (const int refused = LoadScenarioOption(m_options, m_scenario); refused != kExitOk) {
        return refused;
    }
    if (const int refused = StartReplay(); refused != kExitOk) {
        return refused;
    }
    if (const int refused = StartOptions(m_station, m_options); refused != kExitOk) {
        return refused;
    }
    if (!OpenTap() || !OpenPort()) {
        return kExitFailure;
    }
    // No station byte is read and no tick runs before the event loop does, so for the station these
    // lines run before the port opens; their "Ctrl" lines follow the opening's.
    RunUntimedScenarioLines(m_station.Controller(), m_scenario);
    if (m_options.startOnOpen) {
        m_station.WaitForStation();
        connect(&m_station, &CStation::stationFirstOpened, this, &CHeadlessRunner::StartClock);
    } else {
        StartClock();
    }
    return QCoreApplication::exec();
}

void CHeadlessRunner::StartClock() {
    StartScenarioTimeline(m_station.Controller(), m_scenario);
    if (!m_finishing) {
        m_station.StartTicking();
    }
}

int CHeadlessRunner::StartReplay() {
    if (!m_options.replayPath) {
        return kExitOk;
    }
    Recording recording = ReadRecording(*m_options.replayPath, DialectOfModel(m_options.model));
    if (!recording.error.empty()) {
        // "FILE:LINE: reason" alone, as for a scenario file.
        std::fputs((EscapeLogLine(recording.error) + "\n").c_str(), stderr);
        return kExitUsage;
    }
    m_replay = std::make_unique<CReplay>(m_station, std::move(recording));
    m_station.Controller().ShowValuesAsShadow("replay");
    return kExitOk;
}

bool CHeadlessRunner::OpenTap() {
    QString error;
    if (m_tap && !m_tap->Open(m_options.model, error)) {
        Complain("cannot open " + m_tap->DevicePath().toStdString() + ": " + error.toStdString());
        return false;
    }
    return true;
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
    const OpenAttempt attempt =
        m_station.Open(port, [](std::string_view text) { Complain(std::string(text)); });
    if (attempt != OpenAttempt::Opened) {
        Complain("cannot open " + what.toStdString() + ": " +
                 m_station.Serial().ErrorString().toStdString());
        return false;
    }
    if (port.isVirtual) {
        m_log.WriteLine(QFile::encodeName(port.path).toStdString());
    }
    m_log.Release();
    return true;
}

void CHeadlessRunner::OnCommandLine(const std::string& line) {
    const ControlResult result = m_station.Controller().Execute(line, SourceOfKind("stdin"));
    const std::string& text = result.data.empty() ? result.text : result.data;
    if (!text.empty()) {
        // The command's log first, as a terminal showing both would have it.
        m_log.HandOn();
        Complain(text);
    }
}

void CHeadlessRunner::OnPortLost(const std::string& why) {
    Complain(why);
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
    if (m_tap) {
        m_tap->Close();
    }
    m_station.Stop();
    QCoreApplication::exit(EndRunOptions(m_station, m_options, exitCode));
}
