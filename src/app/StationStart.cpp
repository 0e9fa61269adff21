/*
 * Applies the command line's scenario, report, control and event options to a station, and turns
 * the outcome into an exit code. StartOptions runs one small function per option, each of which
 * returns kExitOk at once when its option is absent. EndRunOptions later closes the run, and there
 * the report whose path was checked at the start gets written. Failures are told on standard error
 * where they are found, so callers only pass the code on.
 */
#include "app/StationStart.h"

#include <cstdio>

#include "app/PortNames.h"
#include "app/StderrMessage.h"
#include "control/RiderWords.h"
#include "control/qt/ScenarioFile.h"
#include "engine/ErgoModels.h"
#include "engine/json/JsonObject.h"
#include "output/EventJson.h"
#include "output/LogEscape.h"
#include "output/ReportFile.h"
#include "station/qt/Station.h"

// Without --scenario, `scenario` stays as the caller passed it. On an error it is overwritten as
// well, and the code is kExitUsage, not the kExitFailure that the other options give.
int LoadScenarioOption(const CommandLine& options, ParsedScenario& scenario) {
    if (!options.scenarioPath) {
        return kExitOk;
    }
    scenario = LoadScenarioFile(*options.scenarioPath);
    if (scenario.error.empty()) {
        return kExitOk;
    }
    // "FILE:LINE: reason" alone, as compilers write it, so editors can jump to the line.
    std::fputs((EscapeLogLine(scenario.error) + "\n").c_str(), stderr);
    return kExitUsage;
}

namespace {

int ListenOption(CStation& station, const CommandLine& options) {
    if (!options.controlPath) {
        return kExitOk;
    }
    // A pipe's name is text, in UTF-8 like every argument on Windows; a path is the system's bytes.
    const QString path = PortsAreNames() ? QString::fromStdString(*options.controlPath)
                                         : QString::fromLocal8Bit(*options.controlPath);
    QString error;
    if (!station.Listen(path, error)) {
        SayOnStderr(QString::fromStdString(EscapeLogLine(error.toStdString())));
        return kExitFailure;
    }
    return kExitOk;
}

// Gives a complete JSON value, ready for Raw: the string "uniform" without a profile, otherwise an
// object.
std::string RiderJson(const std::optional<PhysioProfile>& physio) {
    if (!physio) {
        return JsonString("uniform");
    }
    std::string json;
    {
        // The inner block ends this object's life before json is returned, so anything it still
        // appends on destruction is included.
        CJsonObject rider(json);
        rider.Number("age", physio->age);
        rider.Number("weight", physio->weightKg);
        rider.Number("rest_hr", physio->restHeartRate);
        rider.Number("rest_sys", physio->restSystolic);
        rider.Number("rest_dia", physio->restDiastolic);
        rider.Number("fitness", physio->fitnessWatts);
        rider.String("response", PressureResponseWord(physio->response));
    }
    return json;
}

int EventsOption(CStation& station, const CommandLine& options) {
    if (!options.eventsPath) {
        return kExitOk;
    }
    // A negative model is reported as entry 0; cast directly, -1 would become a huge index far
    // outside the table.
    const std::int32_t model = station.Engine().m_nModel;
    CJsonLine run("run", station.Events().Stamp());
    run.Text("version", kVersionText)
        .Text("model", g_ergoModels[static_cast<std::size_t>(model < 0 ? 0 : model)].name)
        .Number("seed", static_cast<std::int64_t>(station.Seed()))
        .Number("tick_ms", station.Controller().TickMs())
        .Raw("rider", RiderJson(options.physio));
    std::string error;
    if (!station.StreamEvents(*options.eventsPath, run, error)) {
        SayOnStderr(QString::fromStdString(EscapeLogLine("cannot write the events: " + error)));
        return kExitFailure;
    }
    return kExitOk;
}

void ReportNotWritten(const std::string& error) {
    SayOnStderr(QString::fromStdString(EscapeLogLine("cannot write the report: " + error)));
}

int ReportOption(CStation& station, const CommandLine& options) {
    if (!options.reportPath) {
        return kExitOk;
    }
    std::string error;
    // Checked now although the report is written in EndRunOptions, so an unusable path is refused
    // before the run and not after it.
    if (!CheckReplaceable(*options.reportPath, error)) {
        ReportNotWritten(error);
        return kExitFailure;
    }
    station.SummariseTraffic();
    return kExitOk;
}

}  // namespace

int StartOptions(CStation& station, const CommandLine& options) {
    // The first refusal ends the loop, so the options after it are not started.
    for (int (*start)(CStation&, const CommandLine&) : {ReportOption, ListenOption, EventsOption}) {
        if (const int refused = start(station, options); refused != kExitOk) {
            return refused;
        }
    }
    return kExitOk;
}

// A later problem overrides an earlier code: with kExitOk passed in and one failed expectation the
// code becomes kExitExpectationFailed, and lost events then turn it into kExitFailure. A code
// other than kExitOk is not replaced by a failed expectation. The report is still attempted after
// events were lost.
int EndRunOptions(CStation& station, const CommandLine& options, int exitCode) {
    station.EndRun();
    if (exitCode == kExitOk && station.Controller().Expectations().failed > 0) {
        exitCode = kExitExpectationFailed;
    }
    // A stream with holes would be taken for the whole run.
    if (const std::string loss = station.EventLoss(); !loss.empty()) {
        SayOnStderr(QString::fromStdString(EscapeLogLine("cannot write the events: " + loss)));
        exitCode = kExitFailure;
    }
    std::string error;
    if (options.reportPath && !station.WriteReport(*options.reportPath, error)) {
        ReportNotWritten(error);
        exitCode = kExitFailure;
    }
    return exitCode;
}
