#pragma once

#include <string>

#include "engine/records/LogRecord.h"

// The operation-log line of `record`, "HH:MM:SS - <Kind>: <text>": the one place that writes
// the log's grammar.
std::string LogLine(const LogRecord& record);

// The text behind "Fault: ", which the fault's event also carries.
std::string FaultText(const LogRecord& record);
