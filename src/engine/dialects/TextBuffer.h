#pragma once

#include <array>
#include <cstdint>

class CReceiveQueue;

// Room for an argument or load line in the 256-byte text buffer, before its closing zero.
inline constexpr std::int32_t kArgumentBytes = 255;

// The 256-byte text of one command's argument or load line, always zero-terminated.
using TextBuffer = std::array<char, kArgumentBytes + 1>;

// Copies the queue bytes after `start` up to, not including, `end`; a longer text is cut to its
// first kArgumentBytes bytes.
void CopyArgument(const CReceiveQueue& queue, std::int32_t start, std::int32_t end,
                  TextBuffer& buffer);
