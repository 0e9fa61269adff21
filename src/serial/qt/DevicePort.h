#pragma once

#include <QSerialPort>
#include <QString>
#include <memory>

#include "serial/qt/PortChannel.h"

// A serial device (or a pseudo-terminal given by path, such as a socat link) through QSerialPort.
// Nothing is queued for sending beyond what the line holds, and what waits to be read is
// bounded, so a peer that stops reading or an owner that stops reading costs no memory.
class CDevicePort final : public CPortChannel {
    Q_OBJECT
public:
    // Opens the device at `path`; nullptr and the reason in `error` when it cannot.
    static std::unique_ptr<CDevicePort> Create(const QString& path, QString& error);

    bool Setup(const LineSettings& line) override;
    bool Configure(std::uint32_t handshake) override;
    void Activate() override;
    std::int64_t ReadAvailable(char* data, std::int64_t size) override;
    std::int64_t WriteSome(const char* data, std::int64_t size) override;
    std::uint32_t ClearErrors() override;
    void Shutdown(int drainMs) override;

signals:
    // Queued to this object itself: what they start runs from the event loop, outside the call
    // or the QSerialPort signal that found it.
    void readableLater();
    void lostLater();

private:
    CDevicePort() = default;
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    // Reports the loss unless the port was shut down meanwhile.
    void OnLossFound();
    // Line errors (framing, parity, overrun, break) the driver counted so far; 0 when it keeps
    // no counts, as pseudo-terminals do.
    std::uint64_t LineErrorCount() const;

    QSerialPort m_port;
    bool m_active = false;
    bool m_ownerRead = false;  // the owner read bytes since the last notification
    bool m_lossQueued = false;
    std::uint64_t m_reportedLineErrors = 0;
};
