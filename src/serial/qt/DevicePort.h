#pragma once

#include <QString>
#include <memory>

#include "serial/qt/PortChannel.h"

// A serial device: on Linux a tty (or a pseudo-terminal given by path, such as a socat link)
// through QSerialPort; on Windows a COM port (COMn or \\.\COMn) through the Win32 calls. What is
// queued for sending and what waits to be read are bounded, so a peer that stops reading or an
// owner that stops reading costs no memory.
class CDevicePort final : public CPortChannel {
    Q_OBJECT
public:
    // Opens the device at `path`; nullptr and the reason in `error` when it cannot.
    static std::unique_ptr<CDevicePort> Create(const QString& path, QString& error);
    ~CDevicePort() override;

    bool Setup(const LineSettings& line) override;
    bool Configure(std::uint32_t handshake) override;
    void Activate() override;
    std::int64_t ReadAvailable(char* data, std::int64_t size) override;
    std::int64_t WriteSome(const char* data, std::int64_t size) override;
    std::uint32_t ClearErrors() override;
    void Shutdown(int drainMs) override;

signals:
    // Queued to this object itself: what they start runs from the event loop, outside the call
    // or the platform's notification that found it.
    void readableLater();
    void lostLater();

private:
    // The platform's handle on the device and the state of its operations.
    struct Native;

    CDevicePort();

    std::unique_ptr<Native> m_native;
};
