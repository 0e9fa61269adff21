/*
 * Turns a record into its event line, where `RecordEvent` gives one, and passes one string's
 * storage from call to call.
 */
#include "output/EventMaker.h"

#include <optional>
#include <utility>

void CEventMaker::Record(const LogRecord& record, const EventStamp& stamp) {
    if (std::optional<std::string> event =
            RecordEvent(record, stamp, m_replyFaults, std::move(m_room))) {
        m_out(*event);
        // Only after `m_out` has returned, since the event it was handed views this string.
        m_room = std::move(*event);
    }
}
