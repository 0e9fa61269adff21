#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CReceiveQueue;
class IOperationLog;

// Bytes of a span that fit one "Recv" line behind its 17-character prefix.
inline constexpr std::int32_t kRecvLineSpanBytes = 8174;

// Appends one received byte to UTF-8 text. Each byte stands for the character of the same
// number (ISO 8859-1), so bytes of 0x80 and above stay visible and the text stays valid.
void AppendByteAsText(std::string& text, std::uint8_t byte);
// The same for each of `bytes`, runs below 0x80 copied whole.
void AppendBytesAsText(std::string& text, std::string_view bytes);

// Writes the bytes first..last of the queue as "Recv" lines, "<stamp> - Recv: <bytes>". Zero
// bytes add nothing; a span longer than one line holds continues on further lines, nothing cut.
void AppendRecvLines(IOperationLog& log, std::string_view stamp, const CReceiveQueue& queue,
                     std::int32_t first, std::int32_t last);
