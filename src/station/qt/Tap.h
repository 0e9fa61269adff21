#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string_view>

#include "engine/SystemClock.h"
#include "engine/framing/ReplyFramer.h"
#include "output/ReplyDiff.h"
#include "serial/qt/KeskSerial.h"
#include "serial/qt/PortLookup.h"

class CStation;

// Trevano in the middle of a real link. What the station sends goes to the real ergometer
// unchanged and at once; what the ergometer sends goes to the station through the line's faults,
// and into the log as one "Dev" line per reply. Nothing of Trevano's own goes to the ergometer.
// The station's simulator, in the shadow role, hears the same commands; where its reply differs
// from the ergometer's in form, or only one of them answers, a "Diff" line says so.
class CTap final : public QObject {
    Q_OBJECT
public:
    CTap(CStation& station, const QString& devicePath, QObject* parent = nullptr);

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
    void OnStationBytes(std::string_view bytes);
    void OnDeviceEvent(std::uint32_t eventWord);
    void LogReply(std::string_view reply);
    void LogWaitingReply();

    CStation& m_station;
    CSystemClock m_clock;
    CReplyDiff m_diff;
    CSinglePort m_device;
    CKeskSerial m_serial;
    CReplyFramer m_framer{false};
    // A reply that has not ended is logged once the ergometer has been quiet this long.
    QTimer m_quiet;
};
