#include "engine/framing/RecvText.h"

#include <algorithm>

#include "engine/EngineLinks.h"
#include "engine/framing/ReceiveQueue.h"

void AppendByteAsText(std::string& text, std::uint8_t byte) {
    if (byte < 0x80) {
        text.push_back(static_cast<char>(byte));
    } else {
        text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

void AppendBytesAsText(std::string& text, std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<std::uint8_t>(bytes[ascii]) < 0x80) {
            ++ascii;
        }
        text.append(bytes.data(), ascii);
        bytes.remove_prefix(ascii);
        if (!bytes.empty()) {
            AppendByteAsText(text, static_cast<std::uint8_t>(bytes.front()));
            bytes.remove_prefix(1);
        }
    }
}

void AppendRecvLines(IOperationLog& log, std::string_view stamp, const CReceiveQueue& queue,
                     std::int32_t first, std::int32_t last) {
    constexpr std::string_view kMark = " - Recv: ";
    // Each byte takes at most two: the line is made in one allocation.
    const std::int32_t span = std::min(last - first + 1, kRecvLineSpanBytes);
    std::string line;
    line.reserve(stamp.size() + kMark.size() + 2 * static_cast<std::size_t>(std::max(span, 0)));
    line += stamp;
    line += kMark;
    const std::size_t prefixSize = line.size();
    std::int32_t bytesInLine = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        const std::uint8_t byte = queue[i];
        if (byte == 0) {
            continue;
        }
        if (bytesInLine == kRecvLineSpanBytes) {
            std::string next = line.substr(0, prefixSize);
            log.AppendLog(std::move(line));
            line = std::move(next);
            bytesInLine = 0;
        }
        AppendByteAsText(line, byte);
        ++bytesInLine;
    }
    log.AppendLog(std::move(line));
}
