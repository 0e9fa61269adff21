#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// One control client's connection as the sessions see it: bytes in and out without waiting, and
// the notifications to ask for. The platform delivers them to CControlSessions (OnReadable,
// OnWritable, OnStalled) from its event loop, never from inside a call of this interface.
class CControlTransport {
public:
    enum class Input { kSome, kNoneYet, kEnded, kBroken };
    struct Received {
        Input input = Input::kNoneYet;
        std::size_t bytes = 0;  // with kSome
    };

    virtual ~CControlTransport() = default;
    CControlTransport() = default;
    CControlTransport(const CControlTransport&) = delete;
    CControlTransport& operator=(const CControlTransport&) = delete;

    // What has arrived, up to `into`'s size.
    virtual Received Receive(std::span<char> into) = 0;
    // How much of `bytes` the connection takes now; nothing when it is broken.
    virtual std::optional<std::size_t> Send(std::string_view bytes) = 0;
    // Ends the connection and every notification of it.
    virtual void Close() = 0;
    virtual void NotifyReadable(bool on) = 0;
    // "More can be written": asked for while replies wait.
    virtual void NotifyWritable(bool on) = 0;
    // (Re)starts the wait after which a client that takes none of its replies is closed.
    virtual void StartStallTimer() = 0;
    virtual void StopStallTimer() = 0;
    // The client has filled what the connection holds; room for one last line, if it can.
    virtual void MakeRoomForALastLine() = 0;
    // The client has closed its end (or at least its sending side).
    virtual bool PeerGone() = 0;
};
