/*
 * Turns received bytes into UTF-8 text and splits long spans of the queue over several log
 * records. The text helpers copy stretches of ASCII in one go and treat other bytes singly.
 * Records are handed on with the raw bytes; the conversion to text happens when the log line is
 * written.
 */
#include "engine/framing/RecvText.h"

#include <algorithm>

#include "engine/EngineLinks.h"
#include "engine/framing/ReceiveQueue.h"
#include "engine/records/LogRecord.h"

void AppendByteAsText(std::string& text, std::uint8_t byte) {
    if (byte < 0x80) {
        text.push_back(static_cast<char>(byte));
    } else {
        // The top two bits go into the lead byte, the low six into the continuation: 0xE9 becomes
        // 0xC3 0xA9.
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

void AppendRecvText(std::string& text, std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t plain = 0;
        while (plain < bytes.size() && static_cast<std::uint8_t>(bytes[plain]) < 0x80 &&
               bytes[plain] != '\0') {
            ++plain;
        }
        text.append(bytes.data(), plain);
        bytes.remove_prefix(plain);
        if (!bytes.empty()) {
            if (bytes.front() != '\0') {
                AppendByteAsText(text, static_cast<std::uint8_t>(bytes.front()));
            }
            bytes.remove_prefix(1);
        }
    }
}

void RecordRecvLines(IOperationLog& log, LogRecord& record, const CReceiveQueue& queue,
                     std::int32_t first, std::int32_t last, std::string& scratch) {
    // A span whose `last` lies before `first` counts as 0 and still logs one record, without
    // bytes.
    const std::int32_t span = std::max(last - first + 1, 0);
    if (span <= kRecvLineSpanBytes) {
        // Fits one line whatever its zero bytes: read where it lies, the common case of one
        // command.
        record.bytes = queue.View(first, span);
        log.Record(record);
        return;
    }
    scratch.clear();
    std::int32_t bytesInLine = 0;
    for (std::int32_t i = first; i <= last; ++i) {
        const std::uint8_t byte = queue[i];
        // A full line is closed only when another nonzero byte needs room, so zeros behind it stay
        // in its record. With no zeros, 8175 bytes give records of 8174 and 1.
        if (byte != 0 && bytesInLine == kRecvLineSpanBytes) {
            // The record views `scratch`, so it must be logged before the buffer is cleared and
            // refilled.
            record.bytes = scratch;
            log.Record(record);
            record.letter.reset();
            record.argument.reset();
            scratch.clear();
            bytesInLine = 0;
        }
        scratch.push_back(static_cast<char>(byte));
        bytesInLine += byte != 0 ? 1 : 0;
    }
    record.bytes = scratch;
    log.Record(record);
}
