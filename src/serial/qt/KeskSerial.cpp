/*
 * Carries one serial line by forwarding the engine's calls to a channel, which is either a device
 * or the virtual port depending on what the number lookup returns. OpenChannel creates the channel
 * and wires its signals; Setup and Configure pass their values on and remember them. A hang-up
 * drops the channel but keeps the number, settings and notifier, from which ComeBack rebuilds the
 * line when the timer fires. Closing, hanging up and losing the device each shut the channel down
 * first and then part with it through DropChannel.
 */
#include "serial/qt/KeskSerial.h"

#include <algorithm>

#include "serial/qt/DevicePort.h"
#include "serial/qt/PortLookup.h"

namespace {
constexpr long kOk = 0;
constexpr long kFailed = -1;
// Closing waits no longer than this for written bytes, so a station that does not read cannot
// hold up the window.
constexpr std::uint32_t kLongestDrainMs = 500;

bool IsValidLine(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
                 std::int32_t stopBits) {
    return baud > 0 && dataBits >= 5 && dataBits <= 8 && parity >= kParityNone &&
           parity <= kParitySpace && (stopBits == kOneStopBit || stopBits == kTwoStopBits);
}
}  // namespace

CKeskSerial::CKeskSerial(const IPortLookup& ports, QObject* parent)
    : QObject(parent), m_ports(ports) {
    m_comeBack.setSingleShot(true);
    connect(&m_comeBack, &QTimer::timeout, this, &CKeskSerial::ComeBack);
}

CKeskSerial::~CKeskSerial() {
    if (m_channel) {
        m_channel->Shutdown(0);
    }
}

long CKeskSerial::Open(std::int32_t port, SerialNotify notify) {
    // A hung-up line has no channel but still counts as open; a second Open now would collide with
    // the channel that ComeBack is about to create.
    if (m_channel || m_hungUp) {
        m_error = QStringLiteral("the port is open already");
        return kFailed;
    }
    if (!OpenChannel(port)) {
        return kFailed;
    }
    m_portNumber = port;
    m_notify = std::move(notify);
    return kOk;
}

bool CKeskSerial::OpenChannel(std::int32_t port) {
    const std::optional<NumberedPort> target = m_ports.Find(port);
    if (!target) {
        m_error = QStringLiteral("no device has the number COM%1").arg(port);
        return false;
    }
    m_error.clear();
    if (target->isVirtual) {
        m_channel = OpenVirtualChannel(target->path, m_error);
    } else {
        m_channel = CDevicePort::Create(target->path, m_error);
    }
    if (!m_channel) {
        return false;
    }
    connect(m_channel.get(), &CPortChannel::readable, this, [this](std::uint32_t word) {
        // A copy: the owner may close the port, and so drop m_notify, while it runs.
        const SerialNotify notify = m_notify;
        if (notify) {
            notify(word);
        }
    });
    connect(m_channel.get(), &CPortChannel::lost, this, &CKeskSerial::OnChannelLost);
    connect(m_channel.get(), &CPortChannel::stationPortChanged, this,
            &CKeskSerial::stationPortChanged);
    connect(m_channel.get(), &CPortChannel::stationLineSeen, this, &CKeskSerial::stationLineSeen);
    return true;
}

long CKeskSerial::Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
                        std::int32_t stopBits) {
    if (!m_channel || !IsValidLine(baud, dataBits, parity, stopBits)) {
        return kFailed;
    }
    // Kept even if the channel refuses it, since ComeBack applies the last valid settings to the
    // new channel.
    m_line = LineSettings{baud, dataBits, parity, stopBits};
    return m_channel->Setup(m_line) ? kOk : kFailed;
}

long CKeskSerial::Configure(std::uint32_t handshake) {
    if (!m_channel || handshake > kHandshakeSoftware) {
        return kFailed;
    }
    m_handshake = handshake;
    return m_channel->Configure(handshake) ? kOk : kFailed;
}

long CKeskSerial::Activate() {
    if (!m_channel) {
        return kFailed;
    }
    m_channel->Activate();
    return kOk;
}

long CKeskSerial::Close(std::uint32_t timeout) {
    // Only the timer is left to undo here. Without stopping it, ComeBack would reopen a port that
    // its owner has closed.
    if (m_hungUp) {
        m_comeBack.stop();
        m_hungUp = false;
        m_notify = nullptr;
        return kOk;
    }
    if (!m_channel) {
        return kFailed;
    }
    // The default time-out of 0xFFFFFFFF becomes 500 ms, while 100 stays 100; the limit also keeps
    // the value within int.
    m_channel->Shutdown(static_cast<int>(std::min(timeout, kLongestDrainMs)));
    ReleaseChannel();
    return kOk;
}

long CKeskSerial::Read(void* buffer, std::uint32_t size, std::uint32_t* count, void*,
                       std::uint32_t) {
    *count = 0;
    if (!m_channel) {
        return kFailed;
    }
    *count = static_cast<std::uint32_t>(m_channel->ReadAvailable(static_cast<char*>(buffer), size));
    return kOk;
}

long CKeskSerial::Write(const void* data, std::uint32_t size, std::uint32_t* written, void*,
                        std::uint32_t) {
    *written = 0;
    if (!m_channel) {
        return kFailed;
    }
    *written =
        static_cast<std::uint32_t>(m_channel->WriteSome(static_cast<const char*>(data), size));
    // A partial write reports failure, yet the count of bytes taken is still stored, so a caller
    // can go on from there.
    return *written == size ? kOk : kFailed;
}

std::uint32_t CKeskSerial::ClearAllError() { return m_channel ? m_channel->ClearErrors() : 0; }

bool CKeskSerial::IsOpen() const { return m_channel != nullptr || m_hungUp; }

bool CKeskSerial::HangUp(std::int32_t seconds) {
    if (!m_channel) {
        return false;
    }
    m_channel->Shutdown(0);
    // DropChannel rather than ReleaseChannel: the notifier has to survive for the channel that
    // ComeBack opens.
    DropChannel();
    m_hungUp = true;
    m_comeBack.start(seconds * 1000);
    return true;
}

void CKeskSerial::ComeBack() {
    // From here on the port counts as open only while a channel exists, so each failure below
    // leaves it closed.
    m_hungUp = false;
    if (!OpenChannel(m_portNumber) || !m_channel->Setup(m_line) ||
        !m_channel->Configure(m_handshake)) {
        // A channel exists here when opening worked but Setup or Configure did not. OpenChannel
        // has then left the error text empty, which is why the message below needs its own reason.
        if (m_channel) {
            m_channel->Shutdown(0);
            DropChannel();
        }
        m_notify = nullptr;
        emit comeBackFailed(
            QStringLiteral("the port did not come back after the hang-up: ") +
            (m_error.isEmpty() ? QStringLiteral("the line settings do not take") : m_error));
        return;
    }
    m_channel->Activate();
    emit cameBack();
}

void CKeskSerial::OnChannelLost() {
    if (!m_channel) {
        return;
    }
    m_channel->Shutdown(0);
    // Released before the signal goes out, so a handler finds the port closed and may open it
    // again at once.
    ReleaseChannel();
    emit deviceLost();
}

void CKeskSerial::ReleaseChannel() {
    m_notify = nullptr;
    DropChannel();
}

void CKeskSerial::DropChannel() {
    // The channel lives on until the event loop deletes it; cutting its connections first keeps
    // late signals from reaching this object or a newer channel's owner.
    m_channel->disconnect(this);
    // The channel may be the sender whose signal is running right now (an owner that closes the
    // port from its notification), so it is deleted from the event loop.
    m_channel.release()->deleteLater();
}
