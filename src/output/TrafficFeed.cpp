#include "output/TrafficFeed.h"

#include <algorithm>
#include <cstdint>

#include "output/FaultNote.h"
#include "output/LogLineText.h"

namespace {

// A "Recv" line holds each received byte as one character (bytes of 0x80 and above take two).
std::uint64_t ReceivedBytes(std::string_view span) {
    return static_cast<std::uint64_t>(std::count_if(span.begin(), span.end(), [](char c) {
        return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

void CTrafficFeed::Line(std::string_view line, CTrafficSummary::When when) {
    if (const auto span = LogLineText(line, "Recv")) {
        const bool command = !span->empty() && span->ends_with('\r') &&
                             m_letters.find((*span)[0]) != std::string::npos;
        if (command) {
            m_summary.Command(span->substr(0, 1), when);
        } else {
            m_summary.StrayBytes(ReceivedBytes(*span));
        }
        return;
    }
    // Behind a tap the station's replies are the bike's, forwarded and logged as "Dev" lines.
    if (LogLineText(line, "Send") || LogLineText(line, "Dev")) {
        m_summary.Reply(m_lostTo ? std::optional<std::string_view>(*m_lostTo) : std::nullopt);
        m_lostTo.reset();
        return;
    }
    if (const auto text = LogLineText(line, "Fault")) {
        const std::optional<FaultNote> fault = ReadFault(*text);
        if (fault && fault->onNextReply && fault->wire && fault->wire->empty()) {
            m_lostTo = std::string(fault->kind);
        }
    }
}
