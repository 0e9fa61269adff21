#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What a "Fault" line of the operation log says happened on the line.
struct FaultNote {
    // "mute", "drop", "corrupt", "delay" or "noise".
    std::string_view kind;
    // What went on the line, as the log writes it: empty when nothing did; none when the line does
    // not say (a reply held back has not gone yet, noise is not written out).
    std::optional<std::string> wire;
    // Bytes that went on the line, where the line counts them.
    std::optional<std::int64_t> bytes;
    // The fault acted on the reply whose "Send" line follows.
    bool onNextReply = false;
};

// "<what>(<n> bytes)", as "Send" lines and sent held replies end, split into what and n.
std::optional<std::pair<std::string_view, std::int64_t>> SplitByteCount(std::string_view text);

// The note of a "Fault" line's text, or none for a text that the line does not write.
std::optional<FaultNote> ReadFault(std::string_view text);
