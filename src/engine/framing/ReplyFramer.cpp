/*
 * Splits a byte stream into replies, keeping an unfinished one in `m_pending` from one call to the
 * next.
 */
#include "engine/framing/ReplyFramer.h"

#include <utility>

std::vector<std::string> CReplyFramer::Append(std::string_view bytes) {
    std::vector<std::string> replies;
    for (const char byte : bytes) {
        // A CR kept for its LF ends its reply without one when anything else comes.
        if (!m_pending.empty() && m_pending.back() == '\r' && byte != '\n') {
            // The new byte is not part of this reply: with `m_lfMayFollow`, "A", CR, "B" yields
            // "A" and its CR, and "B" starts the next.
            replies.push_back(std::exchange(m_pending, {}));
        }
        m_pending.push_back(byte);
        // An LF without a CR before it is ordinary content and ends nothing.
        const bool lineEnd =
            byte == '\n' && m_pending.size() > 1 && m_pending[m_pending.size() - 2] == '\r';
        const bool crEnd = byte == '\r' && !m_lfMayFollow;
        if (lineEnd || crEnd || m_pending.size() >= kLongestReply) {
            replies.push_back(std::exchange(m_pending, {}));
        }
    }
    return replies;
}

std::string CReplyFramer::Flush() { return std::exchange(m_pending, {}); }
