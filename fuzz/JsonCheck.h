#pragma once

#include <string_view>

// Whether `text` is exactly one JSON value (RFC 8259), with nothing but white space around it.
bool IsWellFormedJson(std::string_view text);
