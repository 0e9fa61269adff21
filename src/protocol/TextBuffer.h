#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "model/Simulator.h"

class CReceiveQueue;

// The 256-byte text of one command: an argument or a reply, always zero-terminated.
using TextBuffer = std::array<char, kArgumentBytes + 1>;

// Copies the queue bytes after `start` up to, not including, `end`; a longer text is cut to its
// first kArgumentBytes bytes.
void CopyArgument(const CReceiveQueue& queue, std::int32_t start, std::int32_t end,
                  TextBuffer& buffer);

// printf-style reply text; replies are short, so the buffer always holds them.
template <typename... Args>
void FormatReply(TextBuffer& buffer, const char* format, Args... args) {
    std::snprintf(buffer.data(), buffer.size(), format, args...);
}
