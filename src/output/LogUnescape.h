#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes behind a "Recv", "Send" or "Dev" text as the log escapes it (EscapeLogLine of the
// received bytes' text): \r, \n, \t, \\ and \xNN give their byte, a character from U+0000 to
// U+00FF its number. None when the text holds anything else: a character above U+00FF, a
// backslash of no escape, bytes that are not UTF-8.
std::optional<std::string> LogTextBytes(std::string_view escaped);
