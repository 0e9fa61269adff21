/*
 * Pairs the bike's replies with the simulator's for the same command, logs where they differ and
 * passes the outcome to the tally. `Command` settles the command before and opens a new one,
 * `Simulated` and `Device` add its replies, and `Settle` closes it. The simulated reply has to
 * come before the bike's, as `Device` compares at once. The last command needs a `Settle` of its
 * own to be counted.
 */
#include "output/ReplyDiff.h"

#include <utility>

#include "engine/EngineLinks.h"
#include "engine/TimeStamp.h"
#include "engine/framing/RecvText.h"

namespace {

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::string ReplyText(const std::optional<std::string>& reply) {
    if (!reply) {
        return "(no reply)";
    }
    std::string text;
    AppendBytesAsText(text, *reply);
    return text;
}

bool SameReplyForm(std::string_view command, std::string_view first, std::string_view second) {
    if (!command.empty() && command.front() == 'I') {
        return first == second;
    }
    if (first.size() != second.size()) {
        return false;
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Digits may differ in value but not in place or number: "P100" and "P087" are alike,
        // "P100" and "P87" are not.
        const bool digits = IsDigit(first[i]) && IsDigit(second[i]);
        if (!digits && first[i] != second[i]) {
            return false;
        }
    }
    return true;
}

void CReplyDiff::Command(std::string_view text) {
    Settle();
    m_pending = Pending{std::string(text), std::nullopt, false, std::nullopt};
}

void CReplyDiff::Simulated(std::string_view reply) {
    // A reply with no command pending is dropped, and a second one replaces the first.
    if (m_pending) {
        m_pending->simulated.emplace(reply);
    }
}

void CReplyDiff::Device(std::string_view reply) {
    if (!m_pending) {
        return;
    }
    // A second reply to one command is one the simulator did not give.
    std::optional<std::string> simulated =
        m_pending->deviceAnswered ? std::nullopt : std::exchange(m_pending->simulated, {});
    // Set only after the statement above has read it, as that tells a first reply from a later
    // one.
    m_pending->deviceAnswered = true;
    if (!simulated || !SameReplyForm(m_pending->command, reply, *simulated)) {
        Differ(std::string(reply), simulated);
    }
}

void CReplyDiff::Settle() {
    if (!m_pending) {
        return;
    }
    // The bike stayed silent where the simulator answered. If neither did, nothing is logged and
    // the command counts as seen only.
    if (!m_pending->deviceAnswered && m_pending->simulated) {
        Differ(std::nullopt, m_pending->simulated);
    }
    if (m_tally != nullptr) {
        m_tally->Command(m_pending->command, m_pending->deviceAnswered, m_pending->difference);
    }
    m_pending.reset();
}

void CReplyDiff::Differ(const std::optional<std::string>& device,
                        const std::optional<std::string>& simulated) {
    LogDiff(m_pending->command, device, simulated);
    // Every differing reply is logged, but the tally gets only the first, so a command counts as
    // different once.
    if (!m_pending->difference) {
        m_pending->difference = CFidelityTally::Difference{device, simulated};
    }
}

void CReplyDiff::LogDiff(std::string_view command, const std::optional<std::string>& device,
                         const std::optional<std::string>& simulated) {
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kDiff, stamp, command);
    record.bike = device;
    record.trevano = simulated;
    m_log.Record(record);
}
