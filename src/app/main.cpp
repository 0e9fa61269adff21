// Start-up: the window, or the headless runner for automated station tests.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/ProcessEndWatch.h"
#include "app/ProgramArguments.h"
#include "app/SignalWatcher.h"
#include "app/StandardDescriptors.h"
#include "app/StartArguments.h"
#include "app/WindowModule.h"

namespace {

int Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

// Qt aborts with a plugin message when the window has nowhere to go; say what to do instead.
bool HasNoDisplay(const std::vector<std::string>& args) {
    const bool platformGiven = std::find(args.begin(), args.end(), "-platform") != args.end() ||
                               !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    return !platformGiven && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int RunWindow(int& argc, char** argv, const std::string& program,
              const ParsedCommandLine& beforeQt) {
    if (HasNoDisplay(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
        if (!beforeQt.error.empty()) {
            return ReportUsageError(program, beforeQt.error);
        }
        std::fputs((program + ": no display for the window; --headless runs without one\n").c_str(),
                   stderr);
        return kExitFailure;
    }
    return RunWindowModule(argc, argv, program);
}

// The run ends as on SIGTERM when the process of --exit-with ends: the same clean end, whatever
// the runner is doing then. The runner, made first, handles the signal.
bool EndWithProcess(const CommandLine& options, CProcessEndWatch& watch,
                    const std::string& program) {
    if (!options.exitWith) {
        return true;
    }
    std::string error;
    if (!watch.Watch(*options.exitWith, error)) {
        std::fputs((program + ": " + error + "\n").c_str(), stderr);
        return false;
    }
    QObject::connect(&watch, &CProcessEndWatch::ended, &CSignalWatcher::RequestStop);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareProcessSignals();
    if (!ReopenClosedStandardDescriptors()) {
        return kExitFailure;
    }
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("trevano");
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    const ParsedCommandLine parsed = ParseArguments(args);
    const bool window = RequestsWindow(args);
    // Options unknown to us may be Qt's: the window's application takes those out first.
    if (!parsed.error.empty() && !(parsed.unknownOption && window)) {
        return ReportUsageError(program, parsed.error);
    }
    if (window || parsed.options.action == StartAction::Window) {
        return RunWindow(argc, argv, program, parsed);
    }
    if (parsed.options.action == StartAction::Help) {
        return Print(HelpText(program));
    }
    if (parsed.options.action == StartAction::Version) {
        return Print(std::string(kVersionText) + "\n");
    }
    // Qt's own poll() loop instead of glib's: each reply costs a third less time, and a start
    // less work. The variable is ours only while the application is made.
    const bool loopChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!loopChosen) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication app(argc, argv);
    if (!loopChosen) {
        qunsetenv("QT_NO_GLIB");
    }
    CHeadlessRunner runner(parsed.options);
    CProcessEndWatch endWith;
    if (!EndWithProcess(parsed.options, endWith, program)) {
        return kExitFailure;
    }
    return runner.Run();
}
