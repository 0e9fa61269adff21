#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "serial/qt/PortLookup.h"

// How the platform names its serial ports. On Windows a port's number is its own name's, COMn;
// where ports are files, the catalog gives them numbers.

// The number that `path`'s own name gives it; empty where the catalog numbers it.
std::optional<std::int32_t> OwnPortNumber(const QString& path);

// Whether every port is numbered by its own name: nothing is kept in the settings then, and a
// port whose name has no number is not offered.
bool PortsNumberedByName();

// The path that opens port `number` by its name; empty where the catalog numbers ports.
QString OwnPortPath(std::int32_t number);

// The entry text of a port: what it is, then its number, e.g. "/dev/ttyUSB0 - FTDI adapter (COM3)"
// on Linux, "USB Serial Port (COM3)" on Windows. When that text holds "COM" and a digit itself,
// the number goes first, "(COM3) /tmp/COM1", so that it is the first one found.
QString PortEntryText(const NumberedPort& port);
