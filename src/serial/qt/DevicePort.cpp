#include "serial/qt/DevicePort.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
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

std::unique_ptr<CDevicePort> CDevicePort::Create(const QString& path, QString& error) {
    std::unique_ptr<CDevicePort> device(new CDevicePort);
    QSerialPort& port = device->m_port;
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
    device->m_reportedLineErrors = device->LineErrorCount();
    connect(&port, &QSerialPort::readyRead, device.get(), &CDevicePort::OnReadyRead);
    connect(&port, &QSerialPort::errorOccurred, device.get(), &CDevicePort::OnError);
    connect(device.get(), &CDevicePort::readableLater, device.get(), &CDevicePort::OnReadyRead,
            Qt::QueuedConnection);
    connect(device.get(), &CDevicePort::lostLater, device.get(), &CDevicePort::OnLossFound,
            Qt::QueuedConnection);
    return device;
}

bool CDevicePort::Setup(const LineSettings& line) {
    const bool ok = m_port.setBaudRate(line.baud) &&
                    m_port.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits)) &&
                    m_port.setParity(ToQtParity(line.parity)) &&
                    m_port.setStopBits(line.stopBits == kTwoStopBits ? QSerialPort::TwoStop
                                                                     : QSerialPort::OneStop);
    m_port.clearError();
    return ok;
}

bool CDevicePort::Configure(std::uint32_t handshake) {
    const QSerialPort::FlowControl flow =
        handshake == kHandshakeHardware   ? QSerialPort::HardwareControl
        : handshake == kHandshakeSoftware ? QSerialPort::SoftwareControl
                                          : QSerialPort::NoFlowControl;
    const bool ok = m_port.setFlowControl(flow);
    // Lines without modem signals (pseudo-terminals) refuse these; that is no fault of the link.
    m_port.setDataTerminalReady(true);
    if (flow != QSerialPort::HardwareControl) {
        m_port.setRequestToSend(true);
    }
    m_port.clearError();
    return ok;
}

void CDevicePort::Activate() {
    m_active = true;
    if (m_port.bytesAvailable() > 0) {
        emit readableLater();
    }
}

std::int64_t CDevicePort::ReadAvailable(char* data, std::int64_t size) {
    const qint64 n = std::max<qint64>(m_port.read(data, size), 0);
    m_ownerRead = m_ownerRead || n > 0;
    return n;
}

std::int64_t CDevicePort::WriteSome(const char* data, std::int64_t size) {
    // Straight to the line, not through QSerialPort's buffer: QSerialPort takes a full line
    // (EAGAIN) for a lost one, while here it only takes fewer bytes, which the caller sees.
    const ssize_t n =
        ::write(static_cast<int>(m_port.handle()), data, static_cast<std::size_t>(size));
    return n > 0 ? n : 0;
}

std::uint32_t CDevicePort::ClearErrors() {
    const std::uint64_t counted = LineErrorCount();
    const std::uint32_t pending = counted != m_reportedLineErrors ? kSerialEventError : 0;
    m_reportedLineErrors = counted;
    m_port.clearError();
    return pending;
}

void CDevicePort::Shutdown(int drainMs) {
    m_active = false;
    m_port.disconnect(this);
    if (!m_lossQueued && m_port.bytesToWrite() > 0) {
        m_port.flush();
        if (m_port.bytesToWrite() > 0 && drainMs > 0) {
            m_port.waitForBytesWritten(drainMs);
        }
    }
    m_port.close();
}

void CDevicePort::OnReadyRead() {
    if (!m_active || m_port.bytesAvailable() <= 0) {
        return;
    }
    std::uint32_t word = kSerialEventRxChar;
    const std::uint64_t counted = LineErrorCount();
    if (counted != m_reportedLineErrors) {
        m_reportedLineErrors = counted;
        word |= kSerialEventError;
    }
    m_ownerRead = false;
    emit readable(word);
    // QSerialPort says nothing more until new bytes arrive: an owner that took its share and
    // left some is notified again once the rest of the event loop has had its turn.
    if (m_active && m_ownerRead && m_port.bytesAvailable() > 0) {
        emit readableLater();
    }
}

void CDevicePort::OnError(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:
        case QSerialPort::UnsupportedOperationError:
            return;
        default:
            break;
    }
    // QSerialPort repeats this error for as long as the port stays open; closing it here, inside
    // its own signal, is not safe, so the owner learns of the loss once, from the event loop.
    if (!m_lossQueued) {
        m_lossQueued = true;
        m_active = false;
        emit lostLater();
    }
}

void CDevicePort::OnLossFound() {
    if (m_port.isOpen()) {
        emit lost();
    }
}

std::uint64_t CDevicePort::LineErrorCount() const {
    serial_icounter_struct counts{};
    if (::ioctl(static_cast<int>(m_port.handle()), TIOCGICOUNT, &counts) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(counts.frame) + static_cast<std::uint64_t>(counts.parity) +
           static_cast<std::uint64_t>(counts.overrun) + static_cast<std::uint64_t>(counts.brk) +
           static_cast<std::uint64_t>(counts.buf_overrun);
}
