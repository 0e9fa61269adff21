#include "serial/qt/DevicePort.h"

#include <windows.h>

#include <QWinEventNotifier>
#include <algorithm>
#include <string>

#include "engine/Serial.h"

namespace {
// Room for many replies; a station that has not taken this much is not reading.
constexpr std::size_t kOutputLimit = 4096;
// What waits for an owner that is slow to read; the driver holds the rest.
constexpr std::size_t kInputLimit = 65536;
constexpr DWORD kLineErrors = CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_BREAK | CE_RXOVER;

// An operation's own event, set by hand: it stays set until the next operation starts.
OVERLAPPED WithEvent() {
    OVERLAPPED operation{};
    operation.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return operation;
}

QString SystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = QString::fromWCharArray(text != nullptr ? text : L"", static_cast<int>(n));
    ::LocalFree(text);
    reason = reason.trimmed();
    while (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    return reason.isEmpty() ? QStringLiteral("error %1").arg(code) : reason;
}

QString OpenError(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return QStringLiteral("no such port");
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return QStringLiteral("the port is in use by another program");
        default:
            return SystemText(code);
    }
}

BYTE ToParity(std::int32_t parity) {
    switch (parity) {
        case kParityOdd:
            return ODDPARITY;
        case kParityEven:
            return EVENPARITY;
        case kParityMark:
            return MARKPARITY;
        case kParitySpace:
            return SPACEPARITY;
        default:
            return NOPARITY;
    }
}
}  // namespace

// One overlapped read always pending, with an interval timeout of 1 ms and no total timeout, so
// that it ends with the bytes of a burst and waits without end for the first; overlapped writes;
// CancelIoEx to let go. (QSerialPort's wait for comm events never tells of arriving bytes under
// wine, whose ports may be pseudo-terminals.)
struct CDevicePort::Native {
    Native(CDevicePort& owner, HANDLE line);
    ~Native();
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void StartRead();
    void OnReadDone();
    void StartWrite();
    void OnWriteDone();
    // Waits for the pending operations to end, once they are cancelled.
    void Settle();

    CDevicePort& device;
    HANDLE port;
    OVERLAPPED read{};
    OVERLAPPED write{};
    QWinEventNotifier readDone;
    QWinEventNotifier writeDone;
    char readBuffer[4096] = {};
    bool reading = false;
    bool writingNow = false;
    std::string inbox;    // read, not yet taken by the owner
    std::string outbox;   // taken from the owner, not yet handed to a write
    std::string writing;  // what the pending write sends
    bool closed = false;
};

std::unique_ptr<CDevicePort> CDevicePort::Create(const QString& path, QString& error) {
    const QString device =
        path.startsWith(QStringLiteral("\\\\.\\")) ? path : QStringLiteral("\\\\.\\") + path;
    const HANDLE port = ::CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()),
                                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = OpenError(::GetLastError());
        return nullptr;
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    if (!::SetCommTimeouts(port, &timeouts)) {
        error = SystemText(::GetLastError());
        ::CloseHandle(port);
        return nullptr;
    }
    std::unique_ptr<CDevicePort> opened(new CDevicePort);
    opened->m_native = std::make_unique<Native>(*opened, port);
    return opened;
}

CDevicePort::CDevicePort() = default;

CDevicePort::~CDevicePort() { Shutdown(0); }

CDevicePort::Native::Native(CDevicePort& owner, HANDLE line)
    : device(owner),
      port(line),
      read(WithEvent()),
      write(WithEvent()),
      readDone(read.hEvent),
      writeDone(write.hEvent) {
    readDone.setEnabled(false);
    writeDone.setEnabled(false);
    QObject::connect(&readDone, &QWinEventNotifier::activated, &device, [this] { OnReadDone(); });
    QObject::connect(&writeDone, &QWinEventNotifier::activated, &device, [this] { OnWriteDone(); });
    QObject::connect(&device, &CDevicePort::readableLater, &device, &CDevicePort::Notify,
                     Qt::QueuedConnection);
    QObject::connect(
        &device, &CDevicePort::lostLater, &device,
        [this] {
            if (!closed) {
                emit device.lost();
            }
        },
        Qt::QueuedConnection);
    StartRead();
}

CDevicePort::Native::~Native() {
    ::CloseHandle(read.hEvent);
    ::CloseHandle(write.hEvent);
}

bool CDevicePort::Setup(const LineSettings& line) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_native->port, &dcb)) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(line.baud);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = ToParity(line.parity);
    dcb.fParity = line.parity != kParityNone;
    dcb.StopBits = line.stopBits == kTwoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    return ::SetCommState(m_native->port, &dcb) != 0;
}

bool CDevicePort::Configure(std::uint32_t handshake) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_native->port, &dcb)) {
        return false;
    }
    const bool hardware = handshake == kHandshakeHardware;
    const bool software = handshake == kHandshakeSoftware;
    dcb.fOutxCtsFlow = hardware;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    // Lines without modem signals (a pseudo-terminal under wine) may refuse these; that is no
    // fault of the link.
    ::SetCommState(m_native->port, &dcb);
    return true;
}

void CDevicePort::Activate() {
    m_active = true;
    if (!m_native->inbox.empty()) {
        emit readableLater();
    }
}

void CDevicePort::Native::StartRead() {
    if (closed || device.m_lost || reading || inbox.size() >= kInputLimit) {
        return;
    }
    ::ResetEvent(read.hEvent);
    const DWORD room = static_cast<DWORD>(std::min(sizeof readBuffer, kInputLimit - inbox.size()));
    if (!::ReadFile(port, readBuffer, room, nullptr, &read) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        device.Lose();
        return;
    }
    reading = true;
    readDone.setEnabled(true);
}

void CDevicePort::Native::OnReadDone() {
    readDone.setEnabled(false);
    DWORD n = 0;
    const bool done = ::GetOverlappedResult(port, &read, &n, FALSE) != 0;
    if (!done && ::GetLastError() == ERROR_IO_INCOMPLETE) {
        readDone.setEnabled(true);
        return;
    }
    reading = false;
    if (!done) {
        // A peer that vanished ends the read with ERROR_BROKEN_PIPE.
        device.Lose();
        return;
    }
    inbox.append(readBuffer, n);
    StartRead();
    if (n > 0) {
        device.Notify();
    }
}

void CDevicePort::Notify() {
    if (!m_active || m_native->inbox.empty()) {
        return;
    }
    std::uint32_t word = kSerialEventRxChar;
    DWORD errors = 0;
    if (::ClearCommError(m_native->port, &errors, nullptr) && (errors & kLineErrors) != 0) {
        word |= kSerialEventError;
    }
    m_ownerRead = false;
    emit readable(word);
    if (m_active && m_ownerRead && !m_native->inbox.empty()) {
        emit readableLater();
    }
}

std::int64_t CDevicePort::ReadAvailable(char* data, std::int64_t size) {
    Native& native = *m_native;
    const std::size_t n =
        std::min(native.inbox.size(), static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    std::copy_n(native.inbox.data(), n, data);
    native.inbox.erase(0, n);
    m_ownerRead = m_ownerRead || n > 0;
    native.StartRead();
    return static_cast<std::int64_t>(n);
}

std::int64_t CDevicePort::WriteSome(const char* data, std::int64_t size) {
    Native& native = *m_native;
    if (native.closed || m_lost) {
        return 0;
    }
    const std::size_t waiting = native.outbox.size() + native.writing.size();
    if (waiting >= kOutputLimit) {
        return 0;
    }
    const std::size_t taken =
        std::min(kOutputLimit - waiting, static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    native.outbox.append(data, taken);
    native.StartWrite();
    return static_cast<std::int64_t>(taken);
}

void CDevicePort::Native::StartWrite() {
    if (writingNow || outbox.empty() || closed || device.m_lost) {
        return;
    }
    writing.swap(outbox);
    outbox.clear();
    ::ResetEvent(write.hEvent);
    if (!::WriteFile(port, writing.data(), static_cast<DWORD>(writing.size()), nullptr, &write) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        writing.clear();
        device.Lose();
        return;
    }
    writingNow = true;
    writeDone.setEnabled(true);
}

void CDevicePort::Native::OnWriteDone() {
    writeDone.setEnabled(false);
    DWORD n = 0;
    const bool done = ::GetOverlappedResult(port, &write, &n, FALSE) != 0;
    if (!done && ::GetLastError() == ERROR_IO_INCOMPLETE) {
        writeDone.setEnabled(true);
        return;
    }
    writingNow = false;
    if (!done) {
        writing.clear();
        device.Lose();
        return;
    }
    // A short write hands the rest on first, ahead of what came since.
    outbox.insert(0, writing.substr(std::min<std::size_t>(n, writing.size())));
    writing.clear();
    StartWrite();
}

std::uint32_t CDevicePort::ClearErrors() {
    DWORD errors = 0;
    return ::ClearCommError(m_native->port, &errors, nullptr) && (errors & kLineErrors) != 0
               ? kSerialEventError
               : 0;
}

void CDevicePort::Shutdown(int drainMs) {
    Native& native = *m_native;
    if (native.closed) {
        return;
    }
    m_active = false;
    if (drainMs > 0 && native.writingNow && !m_lost) {
        ::WaitForSingleObject(native.write.hEvent, static_cast<DWORD>(drainMs));
    }
    native.closed = true;
    native.readDone.setEnabled(false);
    native.writeDone.setEnabled(false);
    ::CancelIoEx(native.port, nullptr);
    native.Settle();
    ::CloseHandle(native.port);
}

void CDevicePort::Native::Settle() {
    DWORD n = 0;
    if (reading) {
        ::GetOverlappedResult(port, &read, &n, TRUE);
        reading = false;
    }
    if (writingNow) {
        ::GetOverlappedResult(port, &write, &n, TRUE);
        writingNow = false;
    }
}
