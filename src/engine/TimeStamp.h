#pragma once

#include <string>

#include "engine/EngineLinks.h"

// "HH:MM:SS", the time stamp that opens every operation-log line.
std::string FormatTimeStamp(const IClock& clock);
