/*
 * Picks the serial ports out of enumerated texts, reads port numbers from such texts, and keeps
 * the selection across a refresh by its text, as its index may change.
 */
#include "serial/PortList.h"

#include "engine/CharClass.h"

namespace {
constexpr std::string_view kCom = "COM";
}  // namespace

bool IsListedPortText(std::string_view text) {
    const auto at = text.find(kCom);
    return at != std::string_view::npos && at != 0;
}

std::optional<std::int32_t> FindPortNumber(std::string_view text) {
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find(kCom, from);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t i = at + kCom.size();
        if (i < text.size() && IsDigit(text[i])) {
            std::int64_t value = 0;
            for (; i < text.size() && IsDigit(text[i]); ++i) {
                // 64 bits leave room for the step past the limit, at most 2147483647 * 10 + 9,
                // before the check below ends the loop.
                value = value * 10 + (text[i] - '0');
                if (value > kLargestPortNumber) {
                    return kLargestPortNumber;
                }
            }
            return static_cast<std::int32_t>(value);
        }
        // The search goes on behind this "COM", so "COMCOM7" gives 7.
        from = i;
    }
}

void RefreshPortList(std::vector<std::string>& entries, std::int32_t& nPort, std::string& strPort,
                     const std::vector<std::string>& enumerated) {
    // Saved before the list is emptied; without a selection, the text remembered earlier stays in
    // force. `enumerated` must not be `entries` itself, which is cleared before the loop reads it.
    if (nPort >= 0 && static_cast<std::size_t>(nPort) < entries.size()) {
        strPort = entries[static_cast<std::size_t>(nPort)];
    }
    entries.clear();
    nPort = -1;
    for (const std::string& text : enumerated) {
        if (!IsListedPortText(text)) {
            continue;
        }
        if (text == strPort) {
            nPort = static_cast<std::int32_t>(entries.size());
        }
        entries.push_back(text);
    }
    if (nPort < 0) {
        strPort.clear();
    }
}
