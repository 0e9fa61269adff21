#pragma once

#include <cstdint>
#include <utility>

#include "engine/Serial.h"

// A port that wraps another and passes every call on to it; a wrapper overrides only what it
// changes.
class CForwardingLine : public CSerial {
public:
    long Open(std::int32_t port, SerialNotify notify) override {
        return m_line.Open(port, std::move(notify));
    }
    long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
               std::int32_t stopBits) override {
        return m_line.Setup(baud, dataBits, parity, stopBits);
    }
    long Configure(std::uint32_t handshake) override { return m_line.Configure(handshake); }
    long Activate() override { return m_line.Activate(); }
    long Close(std::uint32_t timeout) override { return m_line.Close(timeout); }
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
              std::uint32_t timeout) override {
        return m_line.Read(buffer, size, count, overlapped, timeout);
    }
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
               std::uint32_t timeout) override {
        return m_line.Write(data, size, written, overlapped, timeout);
    }
    std::uint32_t ClearAllError() override { return m_line.ClearAllError(); }
    bool IsOpen() const override { return m_line.IsOpen(); }

protected:
    explicit CForwardingLine(CSerial& line) : m_line(line) {}
    CSerial& Line() const { return m_line; }

private:
    CSerial& m_line;
};
