#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A port number beyond this counts as this.
inline constexpr std::int32_t kLargestPortNumber = 2147483647;

// An enumerated text is listed when it holds "COM" (case-sensitive), but not at its start.
bool IsListedPortText(std::string_view text);

// The number of the first "COM" directly followed by a decimal digit: the run of digits there,
// leading zeros allowed, saturating at kLargestPortNumber. Empty when no "COM" has a digit behind.
std::optional<std::int32_t> FindPortNumber(std::string_view text);

// Rebuilds the port list from the enumerated texts (UTF-8), in their order. `entries` and `nPort`
// are the list and its selection before (-1: none) and after; `strPort` the remembered text.
// A selected entry's text is remembered first; afterwards the last entry equal to the remembered
// text is selected, and when none is, nothing is selected and the remembered text is emptied.
void RefreshPortList(std::vector<std::string>& entries, std::int32_t& nPort, std::string& strPort,
                     const std::vector<std::string>& enumerated);
