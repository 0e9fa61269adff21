/*
 * Drives a COM port with overlapped I/O on the Qt event loop, one read and one write in flight at
 * most. Finished reads collect in m_inbox, from which ReadAvailable serves the owner; Notify
 * announces them once Activate has been called. WriteSome queues into m_outbox, and StartWrite
 * moves that to m_writing, which stays untouched until the write ends. A failed operation goes
 * through Lose, which reports the loss later from the event loop. Shutdown cancels what is in
 * flight and waits for it before the port handle is closed.
 */
#include "serial/qt/platform/win/ComPort.h"

#include <algorithm>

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

// The system allocates the text, hence LocalFree. When it has none for `code`, `text` stays null
// and the result is "error <code>".
QString SystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = QString::fromWCharArray(text != nullptr ? text : L"", static_cast<int>(n));
    ::LocalFree(text);
    // Trimmed first, because system messages usually end in a line break after the full stop:
    // "Access is denied.\r\n" becomes "Access is denied".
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

std::unique_ptr<CComPort> CComPort::Create(const QString& path, QString& error) {
    // Without the device prefix, names from COM10 up do not open; "COM10" becomes "\\.\COM10", and
    // a path that has the prefix stays as it is.
    const QString device =
        path.startsWith(QStringLiteral("\\\\.\\")) ? path : QStringLiteral("\\\\.\\") + path;
    const HANDLE port = ::CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()),
                                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = OpenError(::GetLastError());
        return nullptr;
    }
    // A read ends once 1 ms passes between two bytes, or when its buffer is full. With the other
    // timeouts zero, it waits for its first byte without limit.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    if (!::SetCommTimeouts(port, &timeouts)) {
        error = SystemText(::GetLastError());
        ::CloseHandle(port);
        return nullptr;
    }
    // From here the object owns the handle and Shutdown closes it; the failure above had to close
    // it by hand.
    return std::unique_ptr<CComPort>(new CComPort(port));
}

CComPort::CComPort(HANDLE port)
    : m_port(port),
      m_read(WithEvent()),
      m_write(WithEvent()),
      m_readDone(m_read.hEvent),
      m_writeDone(m_write.hEvent) {
    m_readDone.setEnabled(false);
    m_writeDone.setEnabled(false);
    connect(&m_readDone, &QWinEventNotifier::activated, this, &CComPort::OnReadDone);
    connect(&m_writeDone, &QWinEventNotifier::activated, this, &CComPort::OnWriteDone);
    connect(this, &CComPort::readableLater, this, &CComPort::Notify, Qt::QueuedConnection);
    // Queued, so Shutdown may run between the loss and its delivery; m_closed then keeps `lost`
    // from being emitted.
    connect(
        this, &CComPort::lostLater, this,
        [this] {
            if (!m_closed) {
                emit lost();
            }
        },
        Qt::QueuedConnection);
    // Reading starts before Activate; what arrives until then waits in m_inbox without a
    // notification.
    StartRead();
}

CComPort::~CComPort() {
    // Must come first: operations still in flight signal these events, and Shutdown waits for them
    // to end.
    Shutdown(0);
    ::CloseHandle(m_read.hEvent);
    ::CloseHandle(m_write.hEvent);
}

bool CComPort::Setup(const LineSettings& line) {
    // Starts from the port's present state, so the flow control that Configure sets is kept.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_port, &dcb)) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(line.baud);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = ToParity(line.parity);
    dcb.fParity = line.parity != kParityNone;
    dcb.StopBits = line.stopBits == kTwoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    return ::SetCommState(m_port, &dcb) != 0;
}

bool CComPort::Configure(std::uint32_t handshake) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_port, &dcb)) {
        return false;
    }
    const bool hardware = handshake == kHandshakeHardware;
    const bool software = handshake == kHandshakeSoftware;
    dcb.fOutxCtsFlow = hardware;
    // With hardware handshake the driver moves RTS itself; otherwise RTS is simply held on.
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    // Lines without modem signals (a pseudo-terminal under wine) may refuse these; that is no
    // fault of the link.
    ::SetCommState(m_port, &dcb);
    return true;
}

void CComPort::Activate() {
    m_active = true;
    // Bytes that came before activation were not announced; the queued signal does so after this
    // call has returned.
    if (!m_inbox.empty()) {
        emit readableLater();
    }
}

void CComPort::StartRead() {
    // m_read and m_readBuffer serve a single read at a time. A full inbox pauses reading until
    // ReadAvailable makes room.
    if (m_closed || m_lost || m_reading || m_inbox.size() >= kInputLimit) {
        return;
    }
    ::ResetEvent(m_read.hEvent);
    // Keeps m_inbox within its limit: with 65000 bytes waiting, at most 536 more are asked for.
    const DWORD room =
        static_cast<DWORD>(std::min(sizeof m_readBuffer, kInputLimit - m_inbox.size()));
    if (!::ReadFile(m_port, m_readBuffer, room, nullptr, &m_read) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        Lose();
        return;
    }
    // A read that finished at once sets the event too, so both outcomes continue in OnReadDone.
    m_reading = true;
    m_readDone.setEnabled(true);
}

void CComPort::OnReadDone() {
    m_readDone.setEnabled(false);
    DWORD n = 0;
    const bool done = ::GetOverlappedResult(m_port, &m_read, &n, FALSE) != 0;
    if (!done && ::GetLastError() == ERROR_IO_INCOMPLETE) {
        m_readDone.setEnabled(true);
        return;
    }
    m_reading = false;
    if (!done) {
        // A peer that vanished ends the read with ERROR_BROKEN_PIPE.
        Lose();
        return;
    }
    // Copied out before StartRead, which hands the same buffer to the next read.
    m_inbox.append(m_readBuffer, n);
    StartRead();
    if (n > 0) {
        Notify();
    }
}

void CComPort::Notify() {
    if (!m_active || m_inbox.empty()) {
        return;
    }
    std::uint32_t word = kSerialEventRxChar;
    DWORD errors = 0;
    // ClearCommError also resets the errors it returns, so an error told here is not returned
    // again by ClearErrors.
    if (::ClearCommError(m_port, &errors, nullptr) && (errors & kLineErrors) != 0) {
        word |= kSerialEventError;
    }
    // ReadAvailable sets this while `readable` is being handled. An owner that took nothing is not
    // notified again until more bytes arrive.
    m_ownerRead = false;
    emit readable(word);
    // An owner that took its share and left some is notified again once the rest of the event
    // loop has had its turn.
    if (m_active && m_ownerRead && !m_inbox.empty()) {
        emit readableLater();
    }
}

std::int64_t CComPort::ReadAvailable(char* data, std::int64_t size) {
    // A negative size counts as 0.
    const std::size_t n =
        std::min(m_inbox.size(), static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    std::copy_n(m_inbox.data(), n, data);
    m_inbox.erase(0, n);
    m_ownerRead = m_ownerRead || n > 0;
    // Resumes reading if a full inbox had paused it; otherwise a read is normally in flight and
    // this does nothing.
    StartRead();
    return static_cast<std::int64_t>(n);
}

std::int64_t CComPort::WriteSome(const char* data, std::int64_t size) {
    if (m_closed || m_lost) {
        return 0;
    }
    // Bytes in flight count too. With 4000 waiting and 200 offered, 96 are taken and the caller
    // keeps the rest.
    const std::size_t waiting = m_outbox.size() + m_writing.size();
    if (waiting >= kOutputLimit) {
        return 0;
    }
    const std::size_t taken =
        std::min(kOutputLimit - waiting, static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    m_outbox.append(data, taken);
    StartWrite();
    return static_cast<std::int64_t>(taken);
}

void CComPort::StartWrite() {
    if (m_writingNow || m_outbox.empty() || m_closed || m_lost) {
        return;
    }
    // WriteFile needs its buffer unchanged until the write ends, so new bytes gather in m_outbox
    // meanwhile.
    m_writing.swap(m_outbox);
    m_outbox.clear();
    ::ResetEvent(m_write.hEvent);
    if (!::WriteFile(m_port, m_writing.data(), static_cast<DWORD>(m_writing.size()), nullptr,
                     &m_write) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        m_writing.clear();
        Lose();
        return;
    }
    m_writingNow = true;
    m_writeDone.setEnabled(true);
}

void CComPort::OnWriteDone() {
    m_writeDone.setEnabled(false);
    DWORD n = 0;
    const bool done = ::GetOverlappedResult(m_port, &m_write, &n, FALSE) != 0;
    if (!done && ::GetLastError() == ERROR_IO_INCOMPLETE) {
        m_writeDone.setEnabled(true);
        return;
    }
    m_writingNow = false;
    if (!done) {
        m_writing.clear();
        Lose();
        return;
    }
    // A short write hands the rest on first, ahead of what came since.
    m_outbox.insert(0, m_writing.substr(std::min<std::size_t>(n, m_writing.size())));
    m_writing.clear();
    StartWrite();
}

std::uint32_t CComPort::ClearErrors() {
    DWORD errors = 0;
    // Only line errors count; other conditions are cleared without being returned.
    return ::ClearCommError(m_port, &errors, nullptr) && (errors & kLineErrors) != 0
               ? kSerialEventError
               : 0;
}

void CComPort::Lose() {
    if (!m_lost) {
        m_lost = true;
        m_active = false;
        // Queued because Lose may run inside the constructor, before anyone is connected, or
        // inside a call of the owner's, which should not see its channel close midway.
        emit lostLater();
    }
}

void CComPort::Shutdown(int drainMs) {
    if (m_closed) {
        return;
    }
    m_active = false;
    if (drainMs > 0 && m_writingNow && !m_lost) {
        ::WaitForSingleObject(m_write.hEvent, static_cast<DWORD>(drainMs));
    }
    // Set before the rest, so that StartRead and StartWrite refuse new operations from here on.
    m_closed = true;
    m_readDone.setEnabled(false);
    m_writeDone.setEnabled(false);
    ::CancelIoEx(m_port, nullptr);
    // A cancelled operation may still use its OVERLAPPED and buffer until it has ended, so this
    // wait comes before the handle closes and the members go.
    Settle();
    ::CloseHandle(m_port);
}

// Blocks until each pending operation has ended; whether it completed or was cancelled no longer
// matters, so results are ignored.
void CComPort::Settle() {
    DWORD n = 0;
    if (m_reading) {
        ::GetOverlappedResult(m_port, &m_read, &n, TRUE);
        m_reading = false;
    }
    if (m_writingNow) {
        ::GetOverlappedResult(m_port, &m_write, &n, TRUE);
        m_writingNow = false;
    }
}
