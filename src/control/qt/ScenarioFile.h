#pragma once

#include <cstddef>
#include <string>

#include "control/Scenario.h"

// Scenarios are text a person writes, far below this: a larger file is a mistake.
inline constexpr std::size_t kMaxScenarioBytes = std::size_t{16} * 1024 * 1024;

struct ScenarioFileText {
    std::string content;
    std::string error;  // "FILE: reason", or empty
};

// The whole of the scenario file at `path`. Only a regular file of at most kMaxScenarioBytes is
// read; a folder, a FIFO, a device or a socket is refused without waiting for it, as is a file
// that is or grows larger.
ScenarioFileText ReadScenarioFile(const std::string& path);

// Reads (ReadScenarioFile) and checks the scenario file at `path`; the error reads
// "FILE:LINE: reason", or "FILE: reason" when the file itself is refused.
ParsedScenario LoadScenarioFile(const std::string& path);
