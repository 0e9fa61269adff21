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
    // Tells the owner of the bytes that wait; an owner that took its share and left some is told
    // again once the rest of the event loop has had its turn.
    void Notify();
    // The device went away: the owner hears of it once, from the event loop.
    void Lose();

    std::unique_ptr<Native> m_native;
    bool m_active = false;
    bool m_ownerRead = false;  // the owner read bytes since the last notification
    bool m_lost = false;
};
