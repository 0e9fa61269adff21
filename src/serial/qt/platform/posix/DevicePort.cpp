#include "serial/qt/DevicePort.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPort>
#include <algorithm>

#include "engine/Serial.h"

namespace {
// What QSerialPort may hold for an owner that is slow to read; the driver holds the rest.
constexpr qint64 kInputLimit = 65536;

QSerialPort::Parity ToQtParity(std::int32_t parity) {
    switch (parity) {
        case kParityOdd:
            return QSerialPort::OddParity;
        case kParityEven:
            return QSerialPort::EvenParity;
        case kParityMark:
            return QSerialPort::MarkParity;
        case kParitySpace:
            return QSerialPort::SpaceParity;
        default:
            return QSerialPort::NoParity;
    }
}
}  // namespace

// Nothing is queued for sending beyond what the line holds.
struct CDevicePort::Native {
    explicit Native(CDevicePort& owner) : device(owner) {}

    void OnError(QSerialPort::SerialPortError error);
    // Reports the loss unless the port was shut down meanwhile.
    void OnLossFound();
    // Line errors (framing, parity, overrun, break) the driver counted so far; 0 when it keeps
    // no counts, as pseudo-terminals do.
    std::uint64_t LineErrorCount() const;

    CDevicePort& device;
    QSerialPort port;
    std::uint64_t reportedLineErrors = 0;
};

CDevicePort::CDevicePort() : m_native(std::make_unique<Native>(*this)) {}

CDevicePort::~CDevicePort() = default;

std::unique_ptr<CDevicePort> CDevicePort::Create(const QString& path, QString& error) {
    std::unique_ptr<CDevicePort> device(new CDevicePort);
    Native* native = device->m_native.get();
    QSerialPort& port = native->port;
    port.setPortName(path);
    port.setReadBufferSize(kInputLimit);
    if (!port.open(QIODevice::ReadWrite)) {
        // Qt says "Permission error while locking the device" also when another program holds
        // the lock of a device we may open: that program has it in use.
        const bool inUse = port.error() == QSerialPort::PermissionError &&
                           ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
        error = inUse ? QStringLiteral("in use by another program") : port.errorString();
        return nullptr;
    }
    native->reportedLineErrors = native->LineErrorCount();
    connect(&port, &QSerialPort::readyRead, device.get(), &CDevicePort::Notify);
    connect(&port, &QSerialPort::errorOccurred, device.get(),
            [native](QSerialPort::SerialPortError error) { native->OnError(error); });
    connect(device.get(), &CDevicePort::readableLater, device.get(), &CDevicePort::Notify,
            Qt::QueuedConnection);
    connect(
        device.get(), &CDevicePort::lostLater, device.get(), [native] { native->OnLossFound(); },
        Qt::QueuedConnection);
    return device;
}

bool CDevicePort::Setup(const LineSettings& line) {
    QSerialPort& port = m_native->port;
    const bool ok = port.setBaudRate(line.baud) &&
                    port.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits)) &&
                    port.setParity(ToQtParity(line.parity)) &&
                    port.setStopBits(line.stopBits == kTwoStopBits ? QSerialPort::TwoStop
                                                                   : QSerialPort::OneStop);
    port.clearError();
    return ok;
}

bool CDevicePort::Configure(std::uint32_t handshake) {
    QSerialPort& port = m_native->port;
    const QSerialPort::FlowControl flow =
        handshake == kHandshakeHardware   ? QSerialPort::HardwareControl
        : handshake == kHandshakeSoftware ? QSerialPort::SoftwareControl
                                          : QSerialPort::NoFlowControl;
    const bool ok = port.setFlowControl(flow);
    // Lines without modem signals (pseudo-terminals) refuse these; that is no fault of the link.
    port.setDataTerminalReady(true);
    if (flow != QSerialPort::HardwareControl) {
        port.setRequestToSend(true);
    }
    port.clearError();
    return ok;
}

void CDevicePort::Activate() {
    m_active = true;
    if (m_native->port.bytesAvailable() > 0) {
        emit readableLater();
    }
}

std::int64_t CDevicePort::ReadAvailable(char* data, std::int64_t size) {
    const qint64 n = std::max<qint64>(m_native->port.read(data, size), 0);
    m_ownerRead = m_ownerRead || n > 0;
    return n;
}

std::int64_t CDevicePort::WriteSome(const char* data, std::int64_t size) {
    // Straight to the line, not through QSerialPort's buffer: QSerialPort takes a full line
    // (EAGAIN) for a lost one, while here it only takes fewer bytes, which the caller sees.
    const ssize_t n =
        ::write(static_cast<int>(m_native->port.handle()), data, static_cast<std::size_t>(size));
    return n > 0 ? n : 0;
}

std::uint32_t CDevicePort::ClearErrors() {
    Native& native = *m_native;
    const std::uint64_t counted = native.LineErrorCount();
    const std::uint32_t pending = counted != native.reportedLineErrors ? kSerialEventError : 0;
    native.reportedLineErrors = counted;
    native.port.clearError();
    return pending;
}

void CDevicePort::Shutdown(int drainMs) {
    Native& native = *m_native;
    QSerialPort& port = native.port;
    m_active = false;
    port.disconnect(this);
    if (!m_lost && port.bytesToWrite() > 0) {
        port.flush();
        if (port.bytesToWrite() > 0 && drainMs > 0) {
            port.waitForBytesWritten(drainMs);
        }
    }
    port.close();
}

void CDevicePort::Notify() {
    Native& native = *m_native;
    if (!m_active || native.port.bytesAvailable() <= 0) {
        return;
    }
    std::uint32_t word = kSerialEventRxChar;
    const std::uint64_t counted = native.LineErrorCount();
    if (counted != native.reportedLineErrors) {
        native.reportedLineErrors = counted;
        word |= kSerialEventError;
    }
    m_ownerRead = false;
    emit readable(word);
    // QSerialPort says nothing more until new bytes arrive.
    if (m_active && m_ownerRead && native.port.bytesAvailable() > 0) {
        emit readableLater();
    }
}

void CDevicePort::Native::OnError(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:
        case QSerialPort::UnsupportedOperationError:
            return;
        default:
            break;
    }
    // QSerialPort repeats this error for as long as the port stays open; closing it here, inside
    // its own signal, is not safe.
    device.Lose();
}

void CDevicePort::Native::OnLossFound() {
    if (port.isOpen()) {
        emit device.lost();
    }
}

std::uint64_t CDevicePort::Native::LineErrorCount() const {
    serial_icounter_struct counts{};
    if (::ioctl(static_cast<int>(port.handle()), TIOCGICOUNT, &counts) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(counts.frame) + static_cast<std::uint64_t>(counts.parity) +
           static_cast<std::uint64_t>(counts.overrun) + static_cast<std::uint64_t>(counts.brk) +
           static_cast<std::uint64_t>(counts.buf_overrun);
}
