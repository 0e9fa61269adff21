#include "app/HeadlessRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include "app/LogEscape.h"
#include "app/SettingsLock.h"
#include "serial/PortConnection.h"
#include "serial/qt/VirtualPort.h"

namespace {

void Complain(const std::string& text) {
    const std::string line =
        QCoreApplication::applicationName().toStdString() + ": " + EscapeLogLine(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

QString AbsolutePath(const std::string& path) {
    return QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath();
}

}  // namespace

CHeadlessRunner::CHeadlessRunner(const CommandLine& options)
    : m_options(options),
      m_settings(QStringLiteral("应用程序向导生成的本地应用程序"),
                 QCoreApplication::applicationName()),
      m_log([this] {
          Complain("standard output is closed");
          Finish(kExitFailure);
      }),
      m_devicePath(options.devices.empty() ? QString() : AbsolutePath(options.devices.front())),
      m_catalog(m_settings, m_devicePath.isEmpty() ? QStringList() : QStringList{m_devicePath},
                !m_devicePath.isEmpty() ? QString()
                : options.virtualPath   ? AbsolutePath(*options.virtualPath)
                                        : CVirtualPort::DefaultLinkPath()),
      m_serial(m_catalog),
      m_engine(EngineLinks{m_serial, m_log, m_clock, m_beeper, *this, m_random}) {
    // A reader that goes away shows as a failed write, not as a death that leaves the link.
    std::signal(SIGPIPE, SIG_IGN);
    ReleaseStaleSettingsLock(m_settings);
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
    std::optional<CPortCatalog::Port> port;
    for (const CPortCatalog::Port& p : m_catalog.Ports()) {
        if (m_devicePath.isEmpty() ? p.isVirtual : (!p.isVirtual && p.path == m_devicePath)) {
            port = p;
        }
    }
    const QString what = m_devicePath.isEmpty()
                             ? QStringLiteral("the virtual port at ") + m_catalog.VirtualLinkPath()
                             : m_devicePath;
    if (!port) {
        Complain("cannot open " + what.toStdString() + ": no such port");
        return false;
    }
    // The path comes first on standard output, and only once the port is really there.
    m_log.Hold();
    const OpenAttempt attempt = OpenPortEntry(
        PortEntryText(*port).toStdString(), m_engine, m_serial, m_log,
        [this](std::uint32_t eventWord) { m_engine.OnSerialEvent(eventWord); },
        [](std::string_view text) { Complain(std::string(text)); });
    if (attempt != OpenAttempt::Opened) {
        Complain("cannot open " + what.toStdString() + ": " + m_serial.ErrorString().toStdString());
        return false;
    }
    if (m_devicePath.isEmpty()) {
        m_log.WriteLine(QFile::encodeName(m_catalog.VirtualLinkPath()).toStdString());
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
    Complain("the device " + m_devicePath.toStdString() + " went away");
    Finish(kExitFailure);
}

void CHeadlessRunner::Finish(int exitCode) {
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
