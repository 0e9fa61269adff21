#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "app/Beeper.h"
#include "app/CommandLine.h"
#include "app/SignalWatcher.h"
#include "app/StdinWords.h"
#include "app/StdoutLog.h"
#include "serial/qt/PortLookup.h"
#include "station/qt/Replay.h"
#include "station/qt/Station.h"
#include "station/qt/Tap.h"

// Runs the simulator without a window, for automated station tests: log lines on standard output,
// operator words on standard input, until "quit", SIGINT, SIGTERM or SIGHUP. Needs a
// QCoreApplication. It saves nothing: its port's number, which the first log line shows, depends
// on the command line alone, and on the window's settings for a device the window has numbered.
class CHeadlessRunner final : public QObject {
    Q_OBJECT
public:
    explicit CHeadlessRunner(const CommandLine& options);
    // Returns the exit code.
    int Run();

signals:
    void finishRequested(int exitCode);
    void outputFailed(const std::string& why);

private:
    bool OpenTap();
    // Reads the recording of --replay and answers from it; the exit code of a bad one, or
    // kExitOk.
    int StartReplay();
    bool OpenPort();
    // The scenario's timeline and the tick start: once the port is open, or with
    // --start-on-open once the station first opens it.
    void StartClock();
    void OnCommandLine(const std::string& line);
    // The port is closed for good; `why` goes to standard error.
    void OnPortLost(const std::string& why);
    // Leaves the event loop after the current event, closing the port first.
    void Finish(int exitCode);
    void CloseAndExit(int exitCode);

    const CommandLine& m_options;
    // First, so that a signal during start-up is kept until the event loop runs.
    CSignalWatcher m_signals;
    CStdoutLog m_log;
    CBeeper m_beeper;
    CSinglePort m_port;
    CStation m_station;
    // With --tap: the real ergometer the station is given instead of the simulator.
    std::unique_ptr<CTap> m_tap;
    // With --replay: the recording that answers the station.
    std::unique_ptr<CReplay> m_replay;
    ParsedScenario m_scenario;
    CStdinWords m_stdin;
    bool m_finishing = false;
};
