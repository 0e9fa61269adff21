#pragma once

#include <cstdint>

// The speed and stop bits the station has set on its side of the pseudo-terminal whose master is
// `master`; false when they cannot be read. Custom speeds are read as they are.
bool ReadStationLine(int master, std::int32_t& baud, bool& twoStopBits);
