#pragma once

#include <cstdint>
#include <functional>

// Event bits carried by a port notification (Win32 EV_RXCHAR and EV_ERR).
inline constexpr std::uint32_t kSerialEventRxChar = 0x0001;
inline constexpr std::uint32_t kSerialEventError = 0x0080;

// No overlapped-operation record, and no time-out limit.
inline constexpr std::uint32_t kSerialNoTimeout = 0xFFFFFFFFu;

// Line settings in the Win32 DCB coding that `Setup` takes.
inline constexpr std::int32_t kParityNone = 0;
inline constexpr std::int32_t kParityOdd = 1;
inline constexpr std::int32_t kParityEven = 2;
inline constexpr std::int32_t kParityMark = 3;
inline constexpr std::int32_t kParitySpace = 4;
inline constexpr std::int32_t kOneStopBit = 0;
inline constexpr std::int32_t kTwoStopBits = 2;

// Handshakes that `Configure` takes.
inline constexpr std::uint32_t kHandshakeOff = 0;
inline constexpr std::uint32_t kHandshakeHardware = 1;
inline constexpr std::uint32_t kHandshakeSoftware = 2;

// Delivered on the owner's thread, from its event loop, with the event bits above.
using SerialNotify = std::function<void(std::uint32_t eventWord)>;

// The port as the engine and its owner see it. Results are 0 on success and informational only:
// callers rely on `IsOpen` and on the counts stored through `count` and `written`, which are
// stored on every call. On a closed port every operation but `Open` does nothing.
class CSerial {
public:
    virtual ~CSerial() = default;

    // Opens port `port` (COM<port>; below 1 it fails). While open, `notify` is called with the
    // event word once bytes wait (after `Activate`) or a line error was seen.
    virtual long Open(std::int32_t port, SerialNotify notify) = 0;
    // Line speed, data bits, parity and stop bits: `Setup(baud, 8, kParityNone, kOneStopBit)`.
    virtual long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
                       std::int32_t stopBits) = 0;
    // Handshake; kHandshakeOff also raises DTR and RTS where the line has them.
    virtual long Configure(std::uint32_t handshake) = 0;
    // Starts the notifications; if bytes wait already, one follows from the event loop.
    virtual long Activate() = 0;
    // Closes the port after handing on what was written, waiting at most `timeout` ms (capped).
    virtual long Close(std::uint32_t timeout = kSerialNoTimeout) = 0;

    // Moves up to `size` waiting bytes into `buffer` and stores their number in `*count`
    // (0 when none wait or on failure). Returns at once when nothing waits.
    virtual long Read(void* buffer, std::uint32_t size, std::uint32_t* count,
                      void* overlapped = nullptr, std::uint32_t timeout = kSerialNoTimeout) = 0;

    // Sends the bytes in order and stores how many were taken in `*written`; fewer when the
    // station has not read what was sent before.
    virtual long Write(const void* data, std::uint32_t size, std::uint32_t* written,
                       void* overlapped = nullptr, std::uint32_t timeout = kSerialNoTimeout) = 0;

    // Clears the error conditions; returns the event bits that were pending.
    virtual std::uint32_t ClearAllError() = 0;
    virtual bool IsOpen() const = 0;
};
