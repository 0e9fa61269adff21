#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/records/LogRecord.h"

// What a "Fault" record says happened on the line, as its event tells it.
struct FaultNote {
    // "mute", "drop", "corrupt", "delay", "noise", or "relay" for bytes a tap could not pass on.
    std::string_view kind;
    // What went on the line, as the log writes it: empty when nothing did; none when the record
    // does not say (a reply held back has not gone yet, noise is not written out).
    std::optional<std::string> wire;
    // Bytes that went on the line, where the record counts them.
    std::optional<std::int64_t> bytes;
    // The fault acted on the reply whose "Send" record follows.
    bool onNextReply = false;
};

// The note of a "Fault" record.
FaultNote NoteOf(const LogRecord& record);
