#include "output/FaultNote.h"

#include <charconv>

namespace {

// The decimal number that `text` is in full.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::pair<std::string_view, std::int64_t>> SplitByteCount(std::string_view text) {
    constexpr std::string_view kBytes = " bytes)";
    const std::size_t open = text.rfind('(');
    if (open == std::string_view::npos || !text.ends_with(kBytes)) {
        return std::nullopt;
    }
    const auto count = WholeNumber(text.substr(open + 1, text.size() - open - 1 - kBytes.size()));
    if (!count) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, open), *count};
}

std::optional<FaultNote> ReadFault(std::string_view text) {
    constexpr std::string_view kCorrupted = "reply corrupted to ";
    constexpr std::string_view kHeldBack = "reply held back ";
    constexpr std::string_view kFull = " replies held back already, reply dropped";
    constexpr std::string_view kReplayFull = " of the recorded replies dropped";
    constexpr std::string_view kHeldSent = "held reply sent ";
    constexpr std::string_view kNoise = "noise sent (";
    if (text == "muted, reply not sent") {
        return FaultNote{"mute", "", 0, true};
    }
    if (text == "reply dropped") {
        return FaultNote{"drop", "", 0, true};
    }
    if (text.starts_with(kCorrupted)) {
        return FaultNote{"corrupt", std::string(text.substr(kCorrupted.size())), std::nullopt,
                         true};
    }
    if (text.starts_with(kHeldBack) && text.ends_with(" ms")) {
        return FaultNote{"delay", std::nullopt, std::nullopt, true};
    }
    if (text.ends_with(kFull) && WholeNumber(text.substr(0, text.size() - kFull.size()))) {
        return FaultNote{"delay", "", 0, true};
    }
    if (text.ends_with(kReplayFull)) {
        return FaultNote{"drop", "", 0, false};
    }
    if (text.starts_with(kHeldSent)) {
        if (const auto sent = SplitByteCount(text.substr(kHeldSent.size()))) {
            return FaultNote{"delay", std::string(sent->first), sent->second, false};
        }
    }
    if (text.starts_with(kNoise)) {
        // "noise sent (<n> of <m> bytes)"
        const std::string_view counts = text.substr(kNoise.size());
        if (const std::size_t of = counts.find(" of "); of != std::string_view::npos) {
            if (const auto sent = WholeNumber(counts.substr(0, of))) {
                return FaultNote{"noise", std::nullopt, *sent, false};
            }
        }
    }
    return std::nullopt;
}
