#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"

// What the program and its window module both do with the command line before they start.

// The arguments behind the program's name, their paths made absolute.
ParsedCommandLine ParseArguments(const std::vector<std::string>& args);

// Says on standard error what is wrong with the command line; returns the exit code for it.
int ReportUsageError(const std::string& program, const std::string& error);
