#pragma once

#include <QObject>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "control/qt/Steering.h"
#include "engine/SystemClock.h"
#include "station/qt/Recording.h"

class CStation;

// Answers the station from a recording instead of the simulation: the n-th occurrence of a
// command text gets the ergometer's n-th answer to that text (the last one again once they run
// out), each reply as long after the command as it came then, through the line's faults and
// logged as a "Send" line. A command the recording never saw gets no reply and a "Diff" line.
// The station's simulator, in the shadow role, frames the commands and answers nobody.
class CReplay final : public QObject {
    Q_OBJECT
public:
    CReplay(CStation& station, Recording recording, QObject* parent = nullptr);

private:
    void OnCommand(std::string_view text);
    void Send(const std::string& bytes);

    CStation& m_station;
    Recording m_recording;
    CSystemClock m_clock;
    // The replies on their way, each waiting for its delay.
    CQtReplyTimer m_timer;
    // How often each command text has come so far.
    std::map<std::string, std::size_t> m_seen;
};
