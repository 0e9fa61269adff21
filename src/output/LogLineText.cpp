#include "output/LogLineText.h"

namespace {
// "HH:MM:SS" in front of every kind.
constexpr std::size_t kStampLength = 8;
constexpr std::string_view kBefore = " - ";
constexpr std::string_view kAfter = ": ";
}  // namespace

std::optional<std::string_view> LogLineText(std::string_view line, std::string_view kind) {
    const std::size_t textStart = kStampLength + kBefore.size() + kind.size() + kAfter.size();
    // Most lines asked about are of another kind: its first letter tells without a comparison.
    if (line.size() < textStart ||
        (!kind.empty() && line[kStampLength + kBefore.size()] != kind.front()) ||
        line.substr(kStampLength, kBefore.size()) != kBefore ||
        line.substr(kStampLength + kBefore.size(), kind.size()) != kind ||
        line.substr(textStart - kAfter.size(), kAfter.size()) != kAfter) {
        return std::nullopt;
    }
    return line.substr(textStart);
}
