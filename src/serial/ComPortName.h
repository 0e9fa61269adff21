#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The number of a Windows port name, "COM12" or "\\.\COM12" (any case, as Windows takes them);
// empty for any other name, a leading zero or a number beyond kLargestPortNumber included.
std::optional<std::int32_t> ComNameNumber(std::string_view name);
