#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one way texts become JSON here (the events, `status`, the run's rider): always valid JSON,
// whatever the bytes. Texts are taken as UTF-8; a byte that is not becomes U+FFFD.

// How many bytes at the front of `text` pass as they are: printable ASCII but the quote and the
// backslash.
std::size_t JsonPlainLength(std::string_view text);
// `utf8` escaped for a JSON string, without the quotes.
void AppendJsonText(std::string& out, std::string_view utf8);
// `utf8` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view utf8);
std::string JsonString(std::string_view utf8);
