#include "engine/framing/ReplyFramer.h"

#include <utility>

std::vector<std::string> CReplyFramer::Append(std::string_view bytes) {
    std::vector<std::string> replies;
    while (!bytes.empty()) {
        // Only where a LF may follow does a reply wait behind its CR.
        if (!m_pending.empty() && m_pending.back() == '\r') {
            if (bytes.front() == '\n') {
                m_pending.push_back('\n');
                bytes.remove_prefix(1);
            }
            // A CR kept for its LF ends its reply without one when anything else comes.
            replies.push_back(std::exchange(m_pending, {}));
            continue;
        }
        // Taken whole up to and with the next CR, as far as the longest reply allows.
        const std::string_view run = bytes.substr(0, kLongestReply - m_pending.size());
        const std::size_t cr = run.find('\r');
        const std::size_t taken = cr == std::string_view::npos ? run.size() : cr + 1;
        m_pending.append(run.data(), taken);
        bytes.remove_prefix(taken);
        const bool crEnd = cr != std::string_view::npos && !m_lfMayFollow;
        if (crEnd || m_pending.size() >= kLongestReply) {
            replies.push_back(std::exchange(m_pending, {}));
        }
    }
    return replies;
}

std::string CReplyFramer::Flush() { return std::exchange(m_pending, {}); }
