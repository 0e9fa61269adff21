#include "control/qt/ControlSocket.h"

#include <windows.h>

#include <QWinEventNotifier>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "control/qt/platform/win/OwnerOnlyAccess.h"
#include "control/qt/platform/win/PipeName.h"

namespace {

// What each side of a pipe holds; a client that reads nothing fills ours and its writes wait.
constexpr DWORD kPipeBuffer = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
// A new instance could not be made (out of resources): tried again a moment later.
constexpr int kInstanceRetryMs = 100;

// An operation's own event, set by hand: it stays set until the next operation starts.
OVERLAPPED WithEvent() {
    OVERLAPPED operation{};
    operation.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return operation;
}

bool ClientLeft(DWORD code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA;
}

}  // namespace

// One client's pipe instance: one overlapped read at a time, and only while the sessions want
// input, so that a paused client is not read from; overlapped writes; its stall timer. Each
// notification reaches the sessions from the event loop, as the last thing its handler does.
class CControlSocket::Connection final : public CControlTransport {
public:
    Connection(HANDLE pipe, std::chrono::milliseconds stallLimit)
        : m_pipe(pipe),
          m_read(WithEvent()),
          m_write(WithEvent()),
          m_readDone(m_read.hEvent),
          m_writeDone(m_write.hEvent) {
        m_readDone.setEnabled(false);
        m_writeDone.setEnabled(false);
        QObject::connect(&m_readDone, &QWinEventNotifier::activated, &m_stall,
                         [this] { OnReadDone(); });
        QObject::connect(&m_writeDone, &QWinEventNotifier::activated, &m_stall,
                         [this] { OnWriteDone(); });
        for (QTimer* later : {&m_readableLater, &m_writableLater}) {
            later->setSingleShot(true);
            later->setInterval(0);
        }
        QObject::connect(&m_readableLater, &QTimer::timeout, &m_stall, [this] {
            if (m_readable && Readable()) {
                m_onReadable();
            }
        });
        QObject::connect(&m_writableLater, &QTimer::timeout, &m_stall, [this] {
            if (m_writable && !m_writePending) {
                m_onWritable();
            }
        });
        m_stall.setSingleShot(true);
        m_stall.setTimerType(Qt::PreciseTimer);
        m_stall.setInterval(stallLimit);
    }
    ~Connection() override {
        Shut();
        ::CloseHandle(m_read.hEvent);
        ::CloseHandle(m_write.hEvent);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Delivers its notifications to `client` of `sessions`.
    void Attach(CControlSessions& sessions, CControlSessions::Client& client) {
        m_onReadable = [&sessions, &client] { sessions.OnReadable(client); };
        m_onWritable = [&sessions, &client] { sessions.OnWritable(client); };
        QObject::connect(&m_stall, &QTimer::timeout, &m_stall,
                         [&sessions, &client] { sessions.OnStalled(client); });
    }

    Received Receive(std::span<char> into) override {
        for (;;) {
            if (!m_received.empty()) {
                const std::size_t n = std::min(into.size(), m_received.size());
                std::copy_n(m_received.data(), n, into.data());
                m_received.erase(0, n);
                return {Input::kSome, n};
            }
            if (m_end != Input::kNoneYet) {
                return {m_end};
            }
            if (m_readPending ? !CollectRead() : !StartRead()) {
                return {Input::kNoneYet};
            }
        }
    }
    std::optional<std::size_t> Send(std::string_view bytes) override {
        if (m_writePending && !CollectWrite()) {
            return 0;
        }
        if (m_writeBroken || m_pipe == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        m_writing.assign(bytes.substr(0, kWriteChunk));
        StartWrite();
        if (m_writeBroken) {
            return std::nullopt;
        }
        return std::min(bytes.size(), kWriteChunk);
    }
    void Close() override { Shut(); }
    void NotifyReadable(bool on) override {
        m_readable = on;
        if (!on || m_pipe == INVALID_HANDLE_VALUE) {
            return;
        }
        if (Readable() || (!m_readPending && StartRead())) {
            m_readableLater.start();
        }
    }
    void NotifyWritable(bool on) override {
        m_writable = on;
        if (on && !m_writePending && m_pipe != INVALID_HANDLE_VALUE) {
            m_writableLater.start();
        }
    }
    void StartStallTimer() override { m_stall.start(); }
    void StopStallTimer() override { m_stall.stop(); }
    // A pipe's buffer is fixed when it is made: a last line goes out only if there is room.
    void MakeRoomForALastLine() override {}
    bool PeerGone() override {
        if (m_readPending) {
            CollectRead();
        }
        if (m_end != Input::kNoneYet) {
            return true;
        }
        DWORD waiting = 0;
        return !::PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &waiting, nullptr) &&
               ClientLeft(::GetLastError());
    }

private:
    bool Readable() const { return !m_received.empty() || m_end != Input::kNoneYet; }

    // Starts a read; true when it ended at once (bytes, the client's end, or a fault).
    bool StartRead() {
        ::ResetEvent(m_read.hEvent);
        DWORD n = 0;
        if (::ReadFile(m_pipe, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &n,
                       &m_read)) {
            m_received.append(m_buffer.data(), n);
            return true;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_PENDING) {
            m_readPending = true;
            m_readDone.setEnabled(true);
            return false;
        }
        m_end = ClientLeft(code) ? Input::kEnded : Input::kBroken;
        return true;
    }
    // Takes what the pending read brought; false while it goes on.
    bool CollectRead() {
        DWORD n = 0;
        if (::GetOverlappedResult(m_pipe, &m_read, &n, FALSE)) {
            m_received.append(m_buffer.data(), n);
        } else {
            const DWORD code = ::GetLastError();
            if (code == ERROR_IO_INCOMPLETE) {
                return false;
            }
            // A client that went mid-line ends the read with ERROR_BROKEN_PIPE.
            m_end = ClientLeft(code) ? Input::kEnded : Input::kBroken;
        }
        m_readPending = false;
        m_readDone.setEnabled(false);
        return true;
    }
    // Writes `m_writing` until it is gone or a write waits.
    void StartWrite() {
        while (!m_writing.empty()) {
            ::ResetEvent(m_write.hEvent);
            DWORD written = 0;
            if (::WriteFile(m_pipe, m_writing.data(), static_cast<DWORD>(m_writing.size()),
                            &written, &m_write)) {
                m_writing.erase(0, written);
                m_writeBroken = written == 0;  // never seen: no endless loop on it
                if (m_writeBroken) {
                    m_writing.clear();
                }
            } else if (::GetLastError() == ERROR_IO_PENDING) {
                m_writePending = true;
                m_writeDone.setEnabled(true);
                return;
            } else {
                m_writeBroken = true;
                m_writing.clear();
            }
        }
    }
    // Hands the rest of a short write on; false while a write goes on.
    bool CollectWrite() {
        DWORD n = 0;
        if (::GetOverlappedResult(m_pipe, &m_write, &n, FALSE)) {
            m_writing.erase(0, n);
        } else if (::GetLastError() == ERROR_IO_INCOMPLETE) {
            return false;
        } else {
            m_writeBroken = true;
            m_writing.clear();
        }
        m_writePending = false;
        m_writeDone.setEnabled(false);
        StartWrite();
        return !m_writePending;
    }

    void OnReadDone() {
        if (!m_readPending || !CollectRead()) {
            return;
        }
        if (m_readable) {
            m_onReadable();
        }
    }
    void OnWriteDone() {
        if (!m_writePending || !CollectWrite()) {
            return;
        }
        if (m_writable) {
            m_onWritable();
        }
    }

    // Cancels what is pending and waits for it to end: the system writes into our buffers until
    // then.
    void Shut() {
        if (m_pipe == INVALID_HANDLE_VALUE) {
            return;
        }
        m_readable = false;
        m_writable = false;
        m_readDone.setEnabled(false);
        m_writeDone.setEnabled(false);
        m_readableLater.stop();
        m_writableLater.stop();
        m_stall.stop();
        ::CancelIoEx(m_pipe, nullptr);
        DWORD n = 0;
        if (m_readPending) {
            ::GetOverlappedResult(m_pipe, &m_read, &n, TRUE);
            m_readPending = false;
        }
        if (m_writePending) {
            ::GetOverlappedResult(m_pipe, &m_write, &n, TRUE);
            m_writePending = false;
        }
        ::CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
    }

    HANDLE m_pipe;
    OVERLAPPED m_read;
    OVERLAPPED m_write;
    QWinEventNotifier m_readDone;
    QWinEventNotifier m_writeDone;
    QTimer m_readableLater;  // zero time: asked for while something waits to be received
    QTimer m_writableLater;
    QTimer m_stall;  // runs while replies wait; starts again whenever the client takes some
    std::function<void()> m_onReadable;
    std::function<void()> m_onWritable;
    std::array<char, std::size_t{16} * 1024> m_buffer{};  // the pending read's
    std::string m_received;  // read, not yet received by the sessions
    std::string m_writing;   // what the pending write sends
    Input m_end = Input::kNoneYet;  // kEnded or kBroken once the reads are over
    bool m_readPending = false;
    bool m_writePending = false;
    bool m_writeBroken = false;
    bool m_readable = false;
    bool m_writable = false;
};

// The pipe's name and the one instance that waits for the next client. Each instance that a
// client connects to becomes its connection, and a new one waits at once.
class CControlSocket::Endpoint {
public:
    explicit Endpoint(CControlSocket& owner)
        : m_owner(owner), m_connect(WithEvent()), m_connected(m_connect.hEvent) {
        m_connected.setEnabled(false);
        QObject::connect(&m_connected, &QWinEventNotifier::activated, &owner,
                         [this] { OnConnected(); });
        m_retry.setSingleShot(true);
        m_retry.setInterval(kInstanceRetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, &owner, [this] { Wait(); });
    }
    ~Endpoint() {
        Close();
        ::CloseHandle(m_connect.hEvent);
    }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    bool Listen(const QString& given, QString* error) {
        const std::optional<std::wstring> name = PipeName(given.toStdWString());
        if (!name) {
            *error = QStringLiteral("\"%1\" is not a name for a control pipe").arg(given);
            return false;
        }
        const QString shown = QString::fromStdWString(*name);
        if (!m_access.Build()) {
            *error = QStringLiteral("cannot create the control pipe %1: error %2")
                         .arg(shown)
                         .arg(::GetLastError());
            return false;
        }
        m_name = *name;
        // The first instance makes the name ours, or finds it taken and leaves it be. wine makes
        // another instance of a pipe that exists even so: one that is not alone is given up.
        const HANDLE first = NewInstance(FILE_FLAG_FIRST_PIPE_INSTANCE);
        const DWORD code = first == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        DWORD instances = 0;
        if (first != INVALID_HANDLE_VALUE &&
            (!::GetNamedPipeHandleStateW(first, nullptr, &instances, nullptr, nullptr, nullptr,
                                         0) ||
             instances != 1)) {
            ::CloseHandle(first);
        }
        if (first == INVALID_HANDLE_VALUE || instances != 1) {
            *error = code == ERROR_SUCCESS || code == ERROR_ACCESS_DENIED ||
                             code == ERROR_PIPE_BUSY || code == ERROR_ALREADY_EXISTS
                         ? QStringLiteral("cannot create the control pipe %1: the name is in use "
                                          "by another program; it is left untouched")
                               .arg(shown)
                         : QStringLiteral("cannot create the control pipe %1: error %2")
                               .arg(shown)
                               .arg(code);
            m_name.clear();
            return false;
        }
        Wait(first);
        return true;
    }

    // Ends the waiting instance; the name goes once the clients' instances are closed too.
    void Close() {
        m_retry.stop();
        m_name.clear();
        if (m_waiting == INVALID_HANDLE_VALUE) {
            return;
        }
        m_connected.setEnabled(false);
        if (m_connecting) {
            ::CancelIoEx(m_waiting, &m_connect);
            DWORD n = 0;
            ::GetOverlappedResult(m_waiting, &m_connect, &n, TRUE);
            m_connecting = false;
        }
        ::CloseHandle(m_waiting);
        m_waiting = INVALID_HANDLE_VALUE;
    }

    bool Listening() const { return !m_name.empty(); }

    // The instance a client connected to, now the caller's; a new one waits for the next.
    HANDLE TakeConnected() {
        const HANDLE connected = std::exchange(m_waiting, INVALID_HANDLE_VALUE);
        Wait();
        return connected;
    }

private:
    HANDLE NewInstance(DWORD first) {
        return ::CreateNamedPipeW(m_name.c_str(),
                                  PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                      PIPE_REJECT_REMOTE_CLIENTS,
                                  PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0,
                                  m_access.Attributes());
    }

    void Wait(HANDLE instance = INVALID_HANDLE_VALUE) {
        if (!Listening()) {
            return;
        }
        m_waiting = instance != INVALID_HANDLE_VALUE ? instance : NewInstance(0);
        if (m_waiting == INVALID_HANDLE_VALUE) {
            m_retry.start();
            return;
        }
        ::ResetEvent(m_connect.hEvent);
        if (::ConnectNamedPipe(m_waiting, &m_connect)) {
            Connected();
            return;
        }
        switch (::GetLastError()) {
            case ERROR_IO_PENDING:
                m_connecting = true;
                m_connected.setEnabled(true);
                return;
            case ERROR_PIPE_CONNECTED:  // came between the instance and the wait
                Connected();
                return;
            default:  // a client that came and went at once
                ::CloseHandle(std::exchange(m_waiting, INVALID_HANDLE_VALUE));
                m_retry.start();
        }
    }

    void OnConnected() {
        m_connected.setEnabled(false);
        DWORD n = 0;
        if (m_connecting && !::GetOverlappedResult(m_waiting, &m_connect, &n, FALSE)) {
            if (::GetLastError() == ERROR_IO_INCOMPLETE) {
                m_connected.setEnabled(true);
                return;
            }
            m_connecting = false;
            ::CloseHandle(std::exchange(m_waiting, INVALID_HANDLE_VALUE));
            Wait();
            return;
        }
        m_connecting = false;
        m_owner.OnConnection();
    }

    // Taken from the event loop, as a connection that waited there.
    void Connected() {
        ::SetEvent(m_connect.hEvent);
        m_connected.setEnabled(true);
    }

    CControlSocket& m_owner;
    COwnerOnlyAccess m_access;
    std::wstring m_name;  // empty while not listening
    HANDLE m_waiting = INVALID_HANDLE_VALUE;
    OVERLAPPED m_connect;
    QWinEventNotifier m_connected;
    QTimer m_retry;
    bool m_connecting = false;  // a ConnectNamedPipe is pending on m_connect
};

CControlSocket::CControlSocket(ControlHandler handler, std::chrono::milliseconds stallLimit,
                               QObject* parent)
    : QObject(parent),
      m_stallLimit(stallLimit),
      m_sessions(std::move(handler), stallLimit,
                 [this] {
                     if (!m_turn.isActive()) {
                         m_turn.start();
                     }
                 }),
      m_endpoint(std::make_unique<Endpoint>(*this)) {
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, [this] { m_sessions.TakeTurn(); });
}

CControlSocket::~CControlSocket() { Close(); }

bool CControlSocket::Listen(const QString& path, QString* error) {
    Close();
    return m_endpoint->Listen(path, error);
}

void CControlSocket::Close() {
    m_sessions.CloseAll();
    m_turn.stop();
    m_endpoint->Close();
}

void CControlSocket::FlushAll() { m_sessions.FlushAll(); }

void CControlSocket::SetStream(std::string command, StreamStarter starter, StreamFarewell dropped) {
    m_sessions.SetStream(std::move(command), std::move(starter), std::move(dropped));
}

void CControlSocket::OnConnection() {
    if (m_sessions.Full()) {
        m_sessions.SeeToDepartedClients();
        if (!m_endpoint->Listening()) {
            return;  // the handler closed the pipe
        }
    }
    auto connection = std::make_unique<Connection>(m_endpoint->TakeConnected(), m_stallLimit);
    Connection* const attached = connection.get();
    if (CControlSessions::Client* const client = m_sessions.Admit(std::move(connection))) {
        attached->Attach(m_sessions, *client);
    }
}
