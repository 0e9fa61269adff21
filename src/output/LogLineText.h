#pragma once

#include <optional>
#include <string_view>

// The text behind "HH:MM:SS - <kind>: " of an operation-log line of that kind ("Recv", "Send",
// "Ctrl", "Fault", "Dev", "Diff"), or none for any other line.
std::optional<std::string_view> LogLineText(std::string_view line, std::string_view kind);
