#pragma once

#include <cstdint>

// Event bits carried by a port notification (Win32 EV_RXCHAR and EV_ERR).
inline constexpr std::uint32_t kSerialEventRxChar = 0x0001;
inline constexpr std::uint32_t kSerialEventError = 0x0080;

// No overlapped-operation record, and no time-out limit.
inline constexpr std::uint32_t kSerialNoTimeout = 0xFFFFFFFFu;

// The port as the engine sees it. Results are informational only: callers rely on the counts
// stored through `count` and `written`, which must be stored on every call.
class CSerial {
public:
    virtual ~CSerial() = default;

    // Moves up to `size` waiting bytes into `buffer` and stores their number in `*count`
    // (0 when none wait or on failure). Returns at once when nothing waits.
    virtual long Read(void* buffer, std::uint32_t size, std::uint32_t* count,
                      void* overlapped = nullptr, std::uint32_t timeout = kSerialNoTimeout) = 0;

    // Sends the bytes in order and stores how many were taken in `*written`.
    virtual long Write(const void* data, std::uint32_t size, std::uint32_t* written,
                       void* overlapped = nullptr, std::uint32_t timeout = kSerialNoTimeout) = 0;

    virtual std::uint32_t ClearAllError() = 0;
    virtual bool IsOpen() const = 0;
};
