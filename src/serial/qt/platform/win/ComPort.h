#pragma once

#include <windows.h>

#include <QString>
#include <QWinEventNotifier>
#include <memory>
#include <string>

#include "serial/qt/PortChannel.h"

// A COM port through the Win32 calls themselves: one overlapped read always pending, with an
// interval timeout of 1 ms and no total timeout, so that it ends with the bytes of a burst and
// waits without end for the first; overlapped writes; CancelIoEx to let go. (QSerialPort's wait
// for comm events never tells of arriving bytes under wine, whose ports may be pseudo-terminals.)
// What is queued for sending and what waits to be read are bounded, as for a device on Linux.
class CComPort final : public CPortChannel {
    Q_OBJECT
public:
    // Opens `path`: COMn or \\.\COMn; nullptr and the reason in `error` when it cannot.
    static std::unique_ptr<CComPort> Create(const QString& path, QString& error);
    ~CComPort() override;

    bool Setup(const LineSettings& line) override;
    bool Configure(std::uint32_t handshake) override;
    void Activate() override;
    std::int64_t ReadAvailable(char* data, std::int64_t size) override;
    std::int64_t WriteSome(const char* data, std::int64_t size) override;
    std::uint32_t ClearErrors() override;
    void Shutdown(int drainMs) override;

signals:
    // Queued to this object itself, as for a device on Linux.
    void readableLater();
    void lostLater();

private:
    explicit CComPort(HANDLE port);
    void StartRead();
    void OnReadDone();
    void StartWrite();
    void OnWriteDone();
    void Lose();
    void Notify();
    // Waits for the pending operations to end, once they are cancelled.
    void Settle();

    HANDLE m_port;
    OVERLAPPED m_read{};
    OVERLAPPED m_write{};
    QWinEventNotifier m_readDone;
    QWinEventNotifier m_writeDone;
    char m_readBuffer[4096] = {};
    bool m_reading = false;
    bool m_writingNow = false;
    std::string m_inbox;    // read, not yet taken by the owner
    std::string m_outbox;   // taken from the owner, not yet handed to a write
    std::string m_writing;  // what the pending write sends
    bool m_active = false;
    bool m_ownerRead = false;
    bool m_lost = false;
    bool m_closed = false;
};
