#pragma once

#include <optional>
#include <string>

// The full name of the control pipe for what the user gave: NAME is \\.\pipe\NAME, a name given
// whole as \\.\pipe\NAME (in any case) is taken as it is. None for an empty NAME, one with a
// backslash or a NUL in it, or a full name longer than the system's 256 characters.
std::optional<std::wstring> PipeName(const std::wstring& given);
