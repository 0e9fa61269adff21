/*
 * Answers framed commands from the recorded answers and scores each answer against the bike's. The
 * constructor hooks OnCommand to the shadow line, which calls it once a command's own record is
 * logged. OnCommand finds the answer that is due, has Tally compare it, and puts one timer per
 * reply on m_timer; Send then writes the bytes to the station line and logs them. m_held counts
 * the replies still waiting and m_seen the occurrences of each command, so both carry over from
 * one command to the next.
 */
#include "station/qt/Replay.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/TimeStamp.h"
#include "engine/framing/RecvText.h"
#include "output/LogEscape.h"
#include "output/ReplyDiff.h"

CReplay::CReplay(IShadowStation& station, Recording recording, QObject* parent)
    : QObject(parent), m_station(station), m_recording(std::move(recording)) {
    // The station keeps a pointer to this tally, so it may be asked for its summary only while the
    // replay lives.
    m_station.CompareWithBike(m_fidelity);
    // What the replay says of a command follows the command's line.
    m_station.Shadow().SetCommandLogged([this](std::string_view bytes) { OnCommand(bytes); });
}

void CReplay::OnCommand(std::string_view text) {
    std::string shown;
    AppendRecvText(shown, text);
    // The lookup goes by the escaped log form of the text, so the recording's keys must be in that
    // same form to match.
    const std::string key = EscapeLogLine(shown);
    const auto found = m_recording.answers.find(key);
    if (found == m_recording.answers.end()) {
        const std::string stamp = FormatTimeStamp(m_clock);
        LogRecord record(RecordKind::kDiff, stamp, text);
        record.unrecorded = true;
        m_station.Events().Record(record);
        m_fidelity.Command(text, false, std::nullopt);
        return;
    }
    const std::size_t occurrence = m_seen[key]++;
    const auto& answers = found->second;
    // With three recorded answers, occurrences 0, 1 and 2 get their own, and 3 and later get index
    // 2 again. For those repeats Tally receives a null pointer, as the bike has nothing to
    // compare. An entry must hold at least one answer, or size() - 1 would wrap.
    const std::vector<RecordedReply>& replies = answers[std::min(occurrence, answers.size() - 1)];
    Tally(text, occurrence < answers.size() ? &answers[occurrence] : nullptr, replies);
    const std::uint64_t commandMs = m_timer.NowMs();
    const std::string letter(text.substr(0, 1));
    // The subtraction can't wrap, because m_held grows by no more than the places left. With 2
    // places left and 5 replies, the first 2 are taken and the Fault record counts 3.
    const std::size_t taken = std::min(replies.size(), kMaxHeldReplies - m_held);
    if (taken < replies.size()) {
        const std::string stamp = FormatTimeStamp(m_clock);
        LogRecord record(RecordKind::kFault, stamp);
        record.fault = FaultKind::kRecordedFull;
        record.count = static_cast<std::int64_t>(replies.size() - taken);
        record.asked = static_cast<std::int64_t>(kMaxHeldReplies);
        m_station.Events().Record(record);
    }
    for (std::size_t i = 0; i < taken; ++i) {
        // Read within 0 to 24 h of its command, so it fits.
        const auto delayMs = static_cast<std::uint32_t>(replies[i].delayMs);
        ++m_held;
        m_timer.RunAfter(
            delayMs, [this, bytes = replies[i].bytes, letter, commandMs, first = i == 0] {
                // The place is freed before the write. Only the first reply is timed, since Tally
                // gives the bike's time from its first reply too.
                --m_held;
                Send(bytes);
                if (first) {
                    m_fidelity.TrevanoTime(letter,
                                           static_cast<std::int64_t>(m_timer.NowMs() - commandMs));
                }
            });
    }
}

void CReplay::Tally(std::string_view text, const std::vector<RecordedReply>* recorded,
                    const std::vector<RecordedReply>& replayed) {
    std::optional<std::string> bike;
    if (recorded != nullptr && !recorded->empty()) {
        bike = recorded->front().bytes;
        m_fidelity.BikeTime(text.substr(0, 1), recorded->front().delayMs);
    }
    std::optional<std::string> trevano;
    if (!replayed.empty()) {
        trevano = replayed.front().bytes;
    }
    // Two missing replies count as alike and a single missing one as a difference; only when both
    // are there is their form compared.
    const bool alike =
        bike.has_value() == trevano.has_value() && (!bike || SameReplyForm(text, *bike, *trevano));
    m_fidelity.Command(
        text, bike.has_value(),
        alike ? std::nullopt : std::optional<CFidelityTally::Difference>({bike, trevano}));
}

void CReplay::Send(const std::string& bytes) {
    std::uint32_t written = 0;
    m_station.StationLine().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kSend, stamp, bytes);
    // The record carries all the bytes, and its count says how many the line reported as written.
    record.count = written;
    m_station.Events().Record(record);
}
