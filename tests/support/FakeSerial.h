/*
 * Stands in for the serial port with queues in memory, so data moves only when the caller moves
 * it. Bytes put into `incoming` leave through Read in the order they were queued, and a successful
 * Write adds one string to `replies`, which Sent joins. Nothing here calls the stored `notify`:
 * whoever queues bytes must also tell the reader, as EngineRig's Feed does. Queues, records and
 * counters are kept across Open and Close.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/Serial.h"

// A port whose incoming bytes the caller queues and whose writes it records, one reply per
// write. The opening operations are recorded in `calls`; `Open` succeeds for a number of 1 or
// more unless `refuseOpen`, and `Close` fails while `refuseClose`.
class FakeSerial final : public CSerial {
public:
    long Open(std::int32_t port, SerialNotify notify) override {
        calls.push_back("Open " + std::to_string(port));
        open = port >= 1 && !refuseOpen;
        this->notify = std::move(notify);
        return open ? 0 : -1;
    }
    long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
               std::int32_t stopBits) override {
        calls.push_back("Setup " + std::to_string(baud) + " " + std::to_string(dataBits) + " " +
                        std::to_string(parity) + " " + std::to_string(stopBits));
        return 0;
    }
    long Configure(std::uint32_t handshake) override {
        calls.push_back("Configure " + std::to_string(handshake));
        return 0;
    }
    long Activate() override {
        calls.push_back("Activate");
        return 0;
    }
    // The port stays open only if it was open and `refuseClose` is set, so closing a port that is
    // already closed succeeds even then.
    long Close(std::uint32_t) override {
        calls.push_back("Close");
        open = open && refuseClose;
        return open ? -1 : 0;
    }
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void*,
              std::uint32_t) override {
        std::uint32_t n = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Stops at the buffer's size or an empty queue, without waiting. With 5 bytes queued and a
        // size of 3, successive reads give 3, 2 and then 0 bytes, each returning success.
        while (n < size && !incoming.empty()) {
            out[n++] = incoming.front();
            incoming.pop_front();
        }
        *count = n;
        ++reads;
        return 0;
    }
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void*,
               std::uint32_t) override {
        // A failed write leaves `*written` untouched and records nothing.
        if (failWrites) {
            return -1;
        }
        if (keepReplies) {
            replies.emplace_back(static_cast<const char*>(data), size);
        }
        repliedBytes += size;
        *written = size;
        return 0;
    }
    std::uint32_t ClearAllError() override {
        calls.push_back("ClearAllError");
        ++clearedErrors;
        return 0;
    }
    bool IsOpen() const override { return open; }

    // Everything written, in order.
    std::string Sent() const {
        std::string all;
        for (const std::string& reply : replies) {
            all += reply;
        }
        return all;
    }

    // Starts open, so a test can feed bytes without going through Open first.
    bool open = true;
    bool refuseOpen = false;
    bool refuseClose = false;
    bool failWrites = false;
    // Benchmarks that write millions of replies count them only.
    bool keepReplies = true;
    std::vector<std::string> calls;
    SerialNotify notify;
    std::deque<std::uint8_t> incoming;
    std::vector<std::string> replies;
    std::uint64_t repliedBytes = 0;
    int clearedErrors = 0;
    int reads = 0;
};
