#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "engine/Serial.h"
#include "serial/qt/PortChannel.h"

class IPortLookup;
class CPortChannel;

// Our serial component. `Open` looks the number up (the port catalog) and opens either the device
// at that path through QSerialPort or the virtual port. Notifications and the loss report are
// delivered from the event loop of the thread that opened the port.
class CKeskSerial final : public QObject, public CSerial {
    Q_OBJECT
public:
    explicit CKeskSerial(const IPortLookup& ports, QObject* parent = nullptr);
    // Releases an open port.
    ~CKeskSerial() override;

    long Open(std::int32_t port, SerialNotify notify) override;
    long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
               std::int32_t stopBits) override;
    long Configure(std::uint32_t handshake) override;
    long Activate() override;
    long Close(std::uint32_t timeout = kSerialNoTimeout) override;
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped = nullptr,
              std::uint32_t timeout = kSerialNoTimeout) override;
    long Write(const void* data, std::uint32_t size, std::uint32_t* written,
               void* overlapped = nullptr, std::uint32_t timeout = kSerialNoTimeout) override;
    std::uint32_t ClearAllError() override;
    bool IsOpen() const override;

    // Why the last `Open` failed, in English, for diagnostics (empty after a success).
    const QString& ErrorString() const { return m_error; }

    // Drops the line as a pulled cable does (the station sees it hang up; a virtual port's link
    // goes too) and brings it back at the same place, with the same settings, after `seconds`.
    // Meanwhile the port counts as open but carries nothing. False when the port is not open.
    bool HangUp(std::int32_t seconds);
    // The number the port was opened with.
    std::int32_t PortNumber() const { return m_portNumber; }
    // The line is down after `HangUp` and not back yet.
    bool IsHungUp() const { return m_hungUp; }

signals:
    // The device went away while open (adapter pulled, socat ended). The port is closed
    // already; emitted once per loss, from the event loop, never from inside a call.
    void deviceLost();
    // The line did not come back after `HangUp`, most likely because its path is somebody
    // else's now; `reason` says so and why, in English, for the user. The port is closed already;
    // emitted from the event loop.
    void comeBackFailed(const QString& reason);
    // The line is back after `HangUp`; emitted from the event loop.
    void cameBack();
    // The station opened (true) or closed (false) the port, where that can be seen: on the
    // virtual port, not on a device. A hang-up cuts the station off unseen; after it, the first
    // station to open the port again is told as opened.
    void stationPortChanged(bool open);
    // The station's speed and stop bits, where they can be seen (the virtual port): when it opens
    // the port and when its bytes come at other settings than before, ahead of their notification.
    void stationLineSeen(std::int32_t baud, bool twoStopBits);

private:
    bool OpenChannel(std::int32_t port);
    void OnChannelLost();
    void DropChannel();
    void ReleaseChannel();
    void ComeBack();

    const IPortLookup& m_ports;
    std::unique_ptr<CPortChannel> m_channel;
    SerialNotify m_notify;
    QString m_error;
    // What a hang-up needs to bring the line back as it was.
    std::int32_t m_portNumber = 0;
    LineSettings m_line;
    std::uint32_t m_handshake = kHandshakeOff;
    bool m_hungUp = false;
    QTimer m_comeBack;
};
