#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/SystemClock.h"
#include "engine/framing/ReplyFramer.h"
#include "output/EventJson.h"
#include "output/FidelityTally.h"
#include "output/ReplyDiff.h"
#include "serial/qt/KeskSerial.h"
#include "serial/qt/PortLookup.h"
#include "station/qt/Relay.h"
#include "station/qt/Station.h"

// Trevano in the middle of a real link. What the station sends goes to the real ergometer
// unchanged and at once; what the ergometer sends goes to the station through the line's faults,
// each way held while the line is full (CRelay: bounded, and what is dropped past it is told),
// and into the log as one "Dev" line per reply (before the station's first command, per read).
// Nothing of Trevano's own goes to the ergometer. The station's simulator, in the shadow role,
// hears the same commands; where its reply differs from the ergometer's in form, or only one of
// them answers, a "Diff" line says so, and the report's summary tells how often, with both sides'
// reply times.
class CTap final : public QObject {
    Q_OBJECT
public:
    CTap(IShadowStation& station, const QString& devicePath, QObject* parent = nullptr);

    const QString& DevicePath() const { return m_device.Port().path; }
    // Opens the ergometer at `model`'s line settings, 8N1; false with the reason in `error`.
    bool Open(std::int32_t model, QString& error);
    // Logs a reply still waiting for its end, settles the last command, and closes the
    // ergometer's port.
    void Close();

signals:
    // The ergometer went away; its port is closed and the loss logged.
    void deviceLost();

private:
    using Instant = std::chrono::steady_clock::time_point;

    void OnStationBytes(std::string_view bytes);
    void OnCommand(std::string_view command);
    void OnSimulated(std::string_view reply);
    void OnDeviceEvent(std::uint32_t eventWord);
    // `at`: when its last byte came, for a reply logged only later.
    void LogReply(std::string_view reply, const std::optional<EventStamp>& at);
    void LogWaitingReply();
    // Bytes of the ergometer before the station's first command: no reply to anything, logged as
    // they were read.
    void LogUnasked(std::string_view bytes);
    void LogDeviceBytes(std::string_view bytes, const std::optional<EventStamp>& at);
    void OnDeviceLost();
    void LogNotRelayed(FaultKind side, std::size_t count);

    IShadowStation& m_station;
    CSystemClock m_clock;
    CFidelityTally m_fidelity{"the bike (Trevano: the simulator in shadow)"};
    CReplyDiff m_diff;
    // When the station's last bytes were read: the clock is read once for all the commands they
    // bring.
    Instant m_heardAt;
    // The latest command's letter and when its last bytes were read; whether each side's first
    // reply to it has been timed.
    std::string m_letter;
    Instant m_commandAt;
    bool m_bikeTimed = true;
    bool m_simulatorTimed = true;
    // When the simulator's reply was last timed, and how many replies since the station's last
    // bytes were read.
    Instant m_simulatedAt;
    std::uint32_t m_simulatedSinceHeard = 0;
    // When the ergometer's last bytes came: the end of the reply that waits for its end. Its
    // event stamp too, for the reply's "dev" event.
    Instant m_bytesAt;
    EventStamp m_waitingReplyAt;
    CSinglePort m_device;
    CKeskSerial m_serial;
    CReplyFramer m_framer{false};
    CRelay m_toBike;
    CRelay m_toStation;
    // A reply that has not ended is logged once the ergometer has been quiet this long.
    QTimer m_quiet;
};
