#pragma once

#include <unistd.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <csignal>
#include <string>

#include "app/AlsaBeeper.h"
#include "app/CommandLine.h"
#include "app/SignalWatcher.h"
#include "app/StdinWords.h"
#include "app/StdoutLog.h"
#include "control/Controller.h"
#include "control/qt/Steering.h"
#include "engine/RandomSource.h"
#include "engine/Simulator.h"
#include "engine/SystemClock.h"
#include "serial/qt/KeskSerial.h"
#include "serial/qt/PortLookup.h"

// Runs the simulator without a window, for automated station tests: log lines on standard output,
// operator words on standard input, until "quit", SIGINT, SIGTERM or SIGHUP. Needs a
// QCoreApplication. It saves nothing: its port's number, which the first log line shows, depends
// on the command line alone, and on the window's settings for a device the window has numbered.
class CHeadlessRunner final : public QObject, public IClickPoster, public IRunControl {
    Q_OBJECT
public:
    explicit CHeadlessRunner(const CommandLine& options);
    // Returns the exit code.
    int Run();

    // Runs the measurement action from the event loop, after the command that asked for it.
    void PostMeasureClick() override { emit measureClickPosted(); }

    // What the control commands ask of the runner.
    void SetTicking(bool ticking) override;
    void SetTickPeriod(std::int32_t ms) override;
    bool HangUp(std::int32_t seconds, std::string& reason) override;
    void Quit() override { Finish(kExitOk); }
    PortState Port() const override;
    void ValuesChanged() override {}
    void ReportScenarioError(const std::string& message) override;

signals:
    void measureClickPosted();
    void finishRequested(int exitCode);
    void outputFailed();

private:
    bool OpenPort();
    void OnCommandLine(const std::string& line);
    void OnDeviceLost();
    // Leaves the event loop after the current event, closing the port first.
    void Finish(int exitCode);
    void CloseAndExit(int exitCode);

    const CommandLine& m_options;
    // First, so that a signal during start-up is kept until the event loop runs.
    CSignalWatcher m_signals{SIGINT, SIGTERM, SIGHUP};
    CStdoutLog m_log;
    CSystemClock m_clock;
    CAlsaBeeper m_beeper;
    std::uint32_t m_seed;
    CLcgRandom m_random;
    CSinglePort m_port;
    CKeskSerial m_serial;
    CSteering m_steering;
    CSimulator m_engine;
    ParsedScenario m_scenario;
    QTimer m_timer;
    CStdinWords m_stdin{STDIN_FILENO};
    bool m_finishing = false;
};
