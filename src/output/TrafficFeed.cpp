#include "output/TrafficFeed.h"

#include <algorithm>
#include <cstdint>

#include "output/FaultNote.h"

void CTrafficFeed::Record(const LogRecord& record, CTrafficSummary::When when) {
    switch (record.kind) {
        case RecordKind::kRecv:
            if (record.letter) {
                m_summary.Command(std::string_view(&*record.letter, 1), when);
            } else {
                // The bytes the log shows: zero bytes are left out.
                m_summary.StrayBytes(static_cast<std::uint64_t>(
                    record.bytes.size() -
                    std::count(record.bytes.begin(), record.bytes.end(), '\0')));
            }
            return;
        case RecordKind::kSend:
        case RecordKind::kDev:
            // Behind a tap the station's replies are the bike's, forwarded as "Dev" records.
            m_summary.Reply(m_lostTo ? std::optional<std::string_view>(*m_lostTo) : std::nullopt);
            m_lostTo.reset();
            return;
        case RecordKind::kFault: {
            const FaultNote fault = NoteOf(record);
            if (fault.onNextReply && fault.wire && fault.wire->empty()) {
                m_lostTo = std::string(fault.kind);
            }
            return;
        }
        default:
            return;
    }
}
