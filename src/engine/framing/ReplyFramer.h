#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cuts what an ergometer sends into its replies: a reply ends with a CR, or, where the dialect
// ends some replies with CR LF, with the LF right behind that CR. Bytes are kept until their
// reply is complete; a reply that never gets its end is taken out whole by `Flush`.
class CReplyFramer {
public:
    // A reply longer than this is cut here, so that a device that never ends one costs no memory.
    static constexpr std::size_t kLongestReply = 8174;

    // `lfMayFollow`: a CR that ends the bytes so far may still get its LF, so its reply waits.
    explicit CReplyFramer(bool lfMayFollow) : m_lfMayFollow(lfMayFollow) {}

    // The replies that `bytes` complete, in order.
    std::vector<std::string> Append(std::string_view bytes);
    // What waits for its end, as one reply (empty when nothing waits); nothing waits afterwards.
    std::string Flush();
    bool Pending() const { return !m_pending.empty(); }

private:
    bool m_lfMayFollow;
    std::string m_pending;
};
