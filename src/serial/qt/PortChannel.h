#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

// Line settings already checked by CKeskSerial.
struct LineSettings {
    std::int32_t baud = 0;
    std::int32_t dataBits = 8;
    std::int32_t parity = 0;    // kParity* of Serial.h
    std::int32_t stopBits = 0;  // kOneStopBit or kTwoStopBits
};

// One open line under CKeskSerial: a device (CDevicePort) or the virtual port.
class CPortChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool Setup(const LineSettings& line) = 0;
    virtual bool Configure(std::uint32_t handshake) = 0;
    // From now on `readable` is emitted when bytes arrive.
    virtual void Activate() = 0;
    // Returns at once: the number of bytes moved, 0 when none wait or on failure.
    virtual std::int64_t ReadAvailable(char* data, std::int64_t size) = 0;
    // The number of bytes taken, at most what the station's side still has room for.
    virtual std::int64_t WriteSome(const char* data, std::int64_t size) = 0;
    // Clears pending error conditions; returns their event bits.
    virtual std::uint32_t ClearErrors() = 0;
    // Hands on what was written, waiting at most `drainMs`, and lets go of the line; nothing is
    // emitted afterwards. The object itself may then be deleted later.
    virtual void Shutdown(int drainMs) = 0;

signals:
    // Bytes wait; the event word may carry kSerialEventError for line errors seen with them.
    void readable(std::uint32_t eventWord);
    // The device went away; the channel must be closed (emitted once).
    void lost();
    // The station opened (true) or closed (false) its side of the line, where a channel can see
    // that (the virtual port); emitted on each change, in order.
    void stationPortChanged(bool open);
    // The speed and stop bits the station's side of the line has now, where a channel can see
    // them (the virtual port): when the station opens it, and before bytes that came at other
    // settings than the last ones told are notified.
    void stationLineSeen(std::int32_t baud, bool twoStopBits);
};

// The virtual port opened at `path`: a pseudo-terminal with a symlink to its station side there,
// which Windows does not have; nullptr and the reason in `error` when it cannot be.
std::unique_ptr<CPortChannel> OpenVirtualChannel(const QString& path, QString& error);
// Where the virtual port's symlink goes by default; empty where there is none.
QString DefaultVirtualLinkPath();
