#pragma once

#include "app/CommandLine.h"
#include "control/Scenario.h"

class CStation;

// What the command line asks of a station as it starts and when its run ends, the same in the
// window and headless. Each start returns kExitOk to go on, or the exit code once it has said why
// on standard error.

// Reads the scenario of `--scenario`, if any, into `scenario`.
int LoadScenarioOption(const CommandLine& options, ParsedScenario& scenario);
// In this order, those given: checks that the report of `--report` can be written when the run
// ends (and has the station keep the summary of its traffic for it), starts the control socket
// of `--control` and the event stream of `--events` (with a first line that describes the run).
// So a refusal leaves an existing events file as it was.
int StartOptions(CStation& station, const CommandLine& options);

// Ends the run of `station` (CStation::EndRun, unless it has stopped already) and writes the
// report of `--report`, if any. Returns the run's exit code: `exitCode`, but
// kExitExpectationFailed for kExitOk when an expectation failed, and kExitFailure once it has
// said on standard error that events of `--events` were lost or the report cannot be written.
int EndRunOptions(CStation& station, const CommandLine& options, int exitCode);
