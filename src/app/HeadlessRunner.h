#pragma once

#include "app/CommandLine.h"

// Runs the simulator without a window, for automated station tests: log lines on standard output,
// operator words on standard input, until "quit", SIGINT or SIGTERM. Needs a QCoreApplication.
// Returns the exit code.
int RunHeadless(const CommandLine& options);
