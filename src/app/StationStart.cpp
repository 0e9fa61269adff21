#include "app/StationStart.h"

#include <cstdio>

#include "app/StderrMessage.h"
#include "output/LogEscape.h"
#include "station/qt/Station.h"

int LoadScenarioOption(const CommandLine& options, ParsedScenario& scenario) {
    if (!options.scenarioPath) {
        return kExitOk;
    }
    scenario = CSteering::LoadScenario(*options.scenarioPath);
    if (scenario.error.empty()) {
        return kExitOk;
    }
    // "FILE:LINE: reason" alone, as compilers write it, so editors can jump to the line.
    std::fputs((EscapeLogLine(scenario.error) + "\n").c_str(), stderr);
    return kExitUsage;
}

int ListenOption(CStation& station, const CommandLine& options) {
    if (!options.controlPath) {
        return kExitOk;
    }
    QString error;
    if (!station.Steering().Listen(QString::fromLocal8Bit(*options.controlPath), error)) {
        SayOnStderr(QString::fromStdString(EscapeLogLine(error.toStdString())));
        return kExitFailure;
    }
    return kExitOk;
}
