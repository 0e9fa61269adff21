#pragma once

#include "app/CommandLine.h"
#include "control/Scenario.h"

class CStation;

// What the command line asks of a station as it starts and when its run ends, the same in the
// window and headless. Each start returns kExitOk to go on, or the exit code once it has said why
// on standard error.

// Reads the scenario of `--scenario`, if any, into `scenario`.
int LoadScenarioOption(const CommandLine& options, ParsedScenario& scenario);
// In this order: starts the control socket of `--control`, the event stream of `--events` (with
// a first line that describes the run) and the report of `--report` (ReportOption), those given.
int StartOptions(CStation& station, const CommandLine& options);
// Checks that the report of `--report`, if any, can be written when the run ends, and has the
// station keep the summary of its traffic for it.
int ReportOption(CStation& station, const CommandLine& options);

// Ends the run of `station` (CStation::EndRun, unless it has stopped already) and writes the
// report of `--report`, if any. Returns the run's exit code: `exitCode`, but
// kExitExpectationFailed for kExitOk when an expectation failed, and kExitFailure once it has
// said on standard error that events of `--events` were lost or the report cannot be written.
int EndRunOptions(CStation& station, const CommandLine& options, int exitCode);
