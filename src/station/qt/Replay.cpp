/*
 * Plays recorded answers to the station. Each command the shadow line frames reaches OnCommand,
 * which picks an answer by how often that text has come and starts one timer per reply; Send then
 * writes the bytes and logs them.
 */
#include "station/qt/Replay.h"

#include <algorithm>
#include <utility>

#include "engine/TimeStamp.h"
#include "engine/framing/RecvText.h"
#include "output/LogEscape.h"
#include "station/qt/Station.h"

CReplay::CReplay(CStation& station, Recording recording, QObject* parent)
    : QObject(parent), m_station(station), m_recording(std::move(recording)) {
    m_station.Shadow().SetFramed([this](std::string_view text) { OnCommand(text); });
}

void CReplay::OnCommand(std::string_view text) {
    const std::string key = EscapeLogLine(text);
    const auto found = m_recording.answers.find(key);
    if (found == m_recording.answers.end()) {
        m_station.Events().AppendLog(FormatTimeStamp(m_clock) + " - Diff: " + std::string(text) +
                                     ": not in the recording");
        return;
    }
    const std::size_t occurrence = m_seen[key]++;
    const auto& answers = found->second;
    // With two recorded answers, occurrences 0, 1 and 2 take answers 0, 1 and 1.
    for (const RecordedReply& reply : answers[std::min(occurrence, answers.size() - 1)]) {
        // A reply stamped earlier than its command has a negative delay, which would become a huge
        // unsigned wait; it goes out at once instead.
        m_timer.RunAfter(static_cast<std::uint32_t>(std::max<std::int64_t>(reply.delayMs, 0)),
                         [this, bytes = reply.bytes] { Send(bytes); });
    }
}

void CReplay::Send(const std::string& bytes) {
    std::uint32_t written = 0;
    m_station.Steering().Line().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                      &written);
    // The line shows all the bytes meant to go out, and `written` tells how many the line took.
    std::string line = FormatTimeStamp(m_clock) + " - Send: ";
    for (const char byte : bytes) {
        AppendByteAsText(line, static_cast<std::uint8_t>(byte));
    }
    line += '(' + std::to_string(written) + " bytes)";
    m_station.Events().AppendLog(std::move(line));
}
