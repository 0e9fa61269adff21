#pragma once

#include <QObject>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "control/FaultyLine.h"
#include "control/qt/LoopTimer.h"
#include "engine/SystemClock.h"
#include "output/FidelityTally.h"
#include "station/qt/Recording.h"
#include "station/qt/Station.h"

// Answers the station from a recording instead of the simulation: the n-th occurrence of a
// command text gets the ergometer's n-th answer to that text (the last one again once they run
// out), each reply as long after the command as it came then, through the line's faults and
// logged as a "Send" line. A command the recording never saw gets no reply and a "Diff" line.
// The station's simulator, in the shadow role, frames the commands and answers nobody. The
// report's summary compares each command's recorded reply and delay with the replayed ones.
class CReplay final : public QObject {
    Q_OBJECT
public:
    CReplay(IShadowStation& station, Recording recording, QObject* parent = nullptr);

private:
    void OnCommand(std::string_view text);
    // The recorded replies to this occurrence of `text` (none past those recorded), and the
    // ones it gets.
    void Tally(std::string_view text, const std::vector<RecordedReply>* recorded,
               const std::vector<RecordedReply>& replayed);
    void Send(const std::string& bytes);

    IShadowStation& m_station;
    Recording m_recording;
    CSystemClock m_clock;
    CFidelityTally m_fidelity{"the recorded bike (Trevano: the replay)"};
    // As many as a `delay` holds back: the replies past them are dropped, with a Fault line.
    static constexpr std::size_t kMaxHeldReplies = CFaultyLine::kMaxHeldReplies;
    // The replies on their way, each waiting for its delay.
    CQtLoopTimer m_timer;
    std::size_t m_held = 0;
    // How often each command text has come so far.
    std::map<std::string, std::size_t> m_seen;
};
