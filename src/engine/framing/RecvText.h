#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CReceiveQueue;
class IOperationLog;
struct LogRecord;

// Bytes of a span that fit one "Recv" line behind its 17-character prefix.
inline constexpr std::int32_t kRecvLineSpanBytes = 8174;

// Appends one received byte to UTF-8 text. Each byte stands for the character of the same
// number (ISO 8859-1), so bytes of 0x80 and above stay visible and the text stays valid.
void AppendByteAsText(std::string& text, std::uint8_t byte);
// The same for each of `bytes`, runs below 0x80 copied whole.
void AppendBytesAsText(std::string& text, std::string_view bytes);

// The same, but zero bytes add nothing: the text of received bytes.
void AppendRecvText(std::string& text, std::string_view bytes);

// Records the bytes first..last of the queue as received, in `record` (its kind, stamp and what
// the dialect read; its bytes, letter and argument change on the way). A span longer than one
// line holds (zero bytes not counted) continues in further records of no letter, nothing cut;
// `scratch` holds each of those records' bytes.
void RecordRecvLines(IOperationLog& log, LogRecord& record, const CReceiveQueue& queue,
                     std::int32_t first, std::int32_t last, std::string& scratch);
