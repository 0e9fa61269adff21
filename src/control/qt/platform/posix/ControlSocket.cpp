/*
 * Serves the control channel on a Unix-domain socket by turning event-loop notifications into
 * calls on m_sessions. Listen claims the path and watches the listening descriptor; OnConnection
 * accepts clients and offers each to the sessions as a Connection. An admitted Connection reports
 * readiness and stalls to the sessions, which read, write and close through it. The zero-time
 * m_turn timer runs a turn whenever the sessions ask for one. Close undoes Listen as far as it
 * got, and Listen itself uses it to back out.
 */
#include "control/qt/ControlSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// Bounds one wake-up, so that a rush of clients cannot hold up the event loop; those still queued
// wake the notifier again.
constexpr int kAcceptsPerWakeup = 64;
// Out of descriptors, a connection stays queued and would wake us again at once: wait instead.
constexpr int kAcceptPauseMs = 100;

// Why the socket at `path` could not be made, from errno.
QString CannotCreateText(const QString& path) {
    // Reads errno, so it has to run before another call can change it; Listen puts bind's value
    // back for this.
    return QStringLiteral("cannot create the control socket %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Why the existing `seen` at `address` is not ours to replace; empty when it is a socket of this
// user that nobody listens on, which can never be listened on again.
QString WhyTaken(const sockaddr_un& address, const struct stat& seen) {
    if (!S_ISSOCK(seen.st_mode)) {
        return QStringLiteral(" exists and is not a socket; it is left untouched");
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return QStringLiteral(" exists and cannot be checked: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    }
    // Connecting tells whether anyone listens: success, or EAGAIN from a full queue, means a live
    // owner, while ECONNREFUSED means nobody is there.
    const int connected =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept because close() may overwrite errno.
    const int connectErrno = errno;
    ::close(probe);
    if (connected == 0 || connectErrno == EAGAIN) {
        return QStringLiteral(" is the control socket of another running program");
    }
    if (connectErrno != ECONNREFUSED) {
        return QStringLiteral(" is a socket that cannot be checked (%1); it is left untouched")
            .arg(QString::fromLocal8Bit(std::strerror(connectErrno)));
    }
    if (seen.st_uid != ::getuid()) {
        return QStringLiteral(" is a socket of another user; it is left untouched");
    }
    return {};
}

}  // namespace

// One client's socket: its bytes without waiting, its notifiers and its stall timer, which reach
// the sessions through the event loop.
class CControlSocket::Connection final : public CControlTransport {
public:
    Connection(int fd, std::chrono::milliseconds stallLimit)
        : m_fd(fd), m_reader(fd, QSocketNotifier::Read), m_writer(fd, QSocketNotifier::Write) {
        // A socket with room to send is writable at once and would wake the loop without end, so
        // this one is on only while the sessions ask for it.
        m_writer.setEnabled(false);
        m_stall.setSingleShot(true);
        m_stall.setTimerType(Qt::PreciseTimer);  // a coarse one may end the wait early
        m_stall.setInterval(stallLimit);
    }
    ~Connection() override { Shut(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Delivers its notifications to `client` of `sessions`.
    void Attach(CControlSessions& sessions, CControlSessions::Client& client) {
        // m_stall is the context of all three connections, which therefore end with this object.
        // The lambdas keep references, so `sessions` and `client` must stay valid for as long as
        // notifications can arrive.
        QObject::connect(&m_reader, &QSocketNotifier::activated, &m_stall,
                         [&sessions, &client] { sessions.OnReadable(client); });
        QObject::connect(&m_writer, &QSocketNotifier::activated, &m_stall,
                         [&sessions, &client] { sessions.OnWritable(client); });
        QObject::connect(&m_stall, &QTimer::timeout, &m_stall,
                         [&sessions, &client] { sessions.OnStalled(client); });
    }

    Received Receive(std::span<char> into) override {
        for (;;) {
            const ssize_t n = ::recv(m_fd, into.data(), into.size(), 0);
            if (n > 0) {
                return {Input::kSome, static_cast<std::size_t>(n)};
            }
            if (n == 0) {
                return {Input::kEnded};
            }
            // The descriptor is non-blocking from accept4 on, so an empty buffer shows up here
            // instead of holding up the event loop.
            if (errno == EAGAIN) {
                return {Input::kNoneYet};
            }
            if (errno != EINTR) {
                return {Input::kBroken};
            }
        }
    }
    std::optional<std::size_t> Send(std::string_view bytes) override {
        for (;;) {
            // MSG_NOSIGNAL makes writing to a departed client an error, returned as nullopt,
            // instead of a SIGPIPE that would by default end the process. The count may be less
            // than asked for, and 0 means the buffer is full, so the caller has to keep the rest.
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno == EAGAIN) {
                return 0;
            }
            if (errno != EINTR) {
                return std::nullopt;
            }
        }
    }
    void Close() override { Shut(); }
    void NotifyReadable(bool on) override { m_reader.setEnabled(on); }
    void NotifyWritable(bool on) override { m_writer.setEnabled(on); }
    void StartStallTimer() override { m_stall.start(); }
    void StopStallTimer() override { m_stall.stop(); }
    // A client that leaves its replies unread has filled its socket's buffer; asking for the
    // largest one gives more than the default (the kernel doubles what it grants).
    void MakeRoomForALastLine() override {
        const int largest = INT_MAX;  // the kernel takes what it allows
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &largest, sizeof largest);
    }
    bool PeerGone() override {
        // A timeout of 0 only looks. POLLRDHUP has to be asked for, while POLLHUP and POLLERR are
        // reported regardless. This notices a client that has left even while bytes it sent are
        // still unread.
        pollfd peer{m_fd, POLLRDHUP, 0};
        return ::poll(&peer, 1, 0) == 1 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

private:
    void Shut() {
        // Both Close and the destructor come here; the -1 set below makes the second call do
        // nothing.
        if (m_fd < 0) {
            return;
        }
        // The notifiers go off before the descriptor is closed, since its number can be reused and
        // they would then watch someone else's file.
        m_reader.setEnabled(false);
        m_writer.setEnabled(false);
        m_stall.stop();
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    QSocketNotifier m_reader;
    QSocketNotifier m_writer;
    QTimer m_stall;  // runs while replies wait; starts again whenever the client takes some
};

// The listening socket and the file it was bound to.
class CControlSocket::Endpoint {
public:
    // Out of descriptors: accepting rests a moment.
    void PauseAccepting() {
        listener->setEnabled(false);
        acceptPause.start();
    }

    int fd = -1;
    // Set only once the socket file exists and its identity is known; while it is empty, Close has
    // no file to remove.
    QByteArray path;
    dev_t device = 0;  // of the socket file we made, to know it is still ours
    ino_t inode = 0;
    std::unique_ptr<QSocketNotifier> listener;
    QTimer acceptPause;
};

CControlSocket::CControlSocket(ControlHandler handler, std::chrono::milliseconds stallLimit,
                               QObject* parent)
    : QObject(parent),
      m_stallLimit(stallLimit),
      m_sessions(std::move(handler), stallLimit,
                 [this] {
                     // Several requests before the loop comes round lead to one turn. m_turn is
                     // declared before m_sessions, so it exists for as long as the sessions can
                     // call this.
                     if (!m_turn.isActive()) {
                         m_turn.start();
                     }
                 }),
      m_endpoint(std::make_unique<Endpoint>()) {
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, [this] { m_sessions.TakeTurn(); });
    m_endpoint->acceptPause.setSingleShot(true);
    m_endpoint->acceptPause.setInterval(kAcceptPauseMs);
    connect(&m_endpoint->acceptPause, &QTimer::timeout, this, [this] {
        // There is a listener only between a successful Listen and the next Close.
        if (m_endpoint->listener) {
            m_endpoint->listener->setEnabled(true);
        }
    });
}

// Endpoint has no cleanup of its own, so without this the descriptor and the socket file would
// stay behind.
CControlSocket::~CControlSocket() { Close(); }

bool CControlSocket::Listen(const QString& path, QString* error) {
    // Comes first so that listening again at the same path does not find our own live socket and
    // refuse it.
    Close();
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    // An embedded zero byte would cut the path short in the calls below, which would then act on
    // another file.
    if (encoded.isEmpty() || encoded.contains('\0')) {
        *error = QStringLiteral("\"%1\" is not a path for a control socket").arg(path);
        return false;
    }
    // One byte stays free for the terminating zero, already there because `address` is zeroed:
    // where sun_path has 108 bytes, as on Linux, 107 pass and 108 are refused.
    if (static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path) {
        *error = QStringLiteral("%1 is too long for a control socket (at most %2 bytes)")
                     .arg(path)
                     .arg(sizeof address.sun_path - 1);
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));

    struct stat seen {};
    // lstat looks at a symbolic link itself, so a link is refused as no socket, whatever it points
    // to.
    if (::lstat(encoded.constData(), &seen) == 0) {
        const QString taken = WhyTaken(address, seen);
        if (!taken.isEmpty()) {
            *error = path + taken;
            return false;
        }
        // Removes only what was checked: the same file, still there.
        struct stat again {};
        if (::lstat(encoded.constData(), &again) != 0 || again.st_dev != seen.st_dev ||
            again.st_ino != seen.st_ino || ::unlink(encoded.constData()) != 0) {
            *error = path + QStringLiteral(" changed while it was checked; it is left untouched");
            return false;
        }
    } else if (errno != ENOENT) {
        *error = CannotCreateText(path);
        return false;
    }

    m_endpoint->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_endpoint->fd < 0) {
        *error = CannotCreateText(path);
        return false;
    }
    // The file gets mode 0600 from the start; nobody else may connect even for a moment.
    const mode_t umaskBefore = ::umask(0177);
    // 0777 without the bits of 0177 leaves 0600. The mask holds for the whole process, so it is
    // put back straight after bind, before the result is looked at.
    const int bound =
        ::bind(m_endpoint->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindErrno = errno;
    ::umask(umaskBefore);
    if (bound != 0) {
        errno = bindErrno;
        *error = CannotCreateText(path);
        Close();
        return false;
    }
    struct stat made {};
    // Device and inode are noted now, so that Close can tell this file from one put at the path
    // later.
    if (::lstat(encoded.constData(), &made) == 0) {
        m_endpoint->path = encoded;
        m_endpoint->device = made.st_dev;
        m_endpoint->inode = made.st_ino;
    }
    // An empty path means that lstat failed; listen is then skipped and errno still holds lstat's
    // reason.
    if (m_endpoint->path.isEmpty() || ::listen(m_endpoint->fd, SOMAXCONN) != 0) {
        *error = CannotCreateText(path);
        // Only after the text is made, because the calls in Close may change errno.
        Close();
        return false;
    }
    m_endpoint->listener = std::make_unique<QSocketNotifier>(m_endpoint->fd, QSocketNotifier::Read);
    connect(m_endpoint->listener.get(), &QSocketNotifier::activated, this,
            &CControlSocket::OnConnection);
    return true;
}

void CControlSocket::Close() {
    m_sessions.CloseAll();
    m_endpoint->acceptPause.stop();
    // Stopped after CloseAll, so that a turn asked for while the clients were closing is dropped
    // too.
    m_turn.stop();
    // The notifier has to go before the descriptor it watches is closed.
    m_endpoint->listener.reset();
    if (!m_endpoint->path.isEmpty()) {
        struct stat now {};
        // Both numbers are compared, because an inode number is unique only within its file
        // system.
        if (::lstat(m_endpoint->path.constData(), &now) == 0 && S_ISSOCK(now.st_mode) &&
            now.st_dev == m_endpoint->device && now.st_ino == m_endpoint->inode) {
            ::unlink(m_endpoint->path.constData());
        }
        m_endpoint->path.clear();
    }
    if (m_endpoint->fd >= 0) {
        ::close(m_endpoint->fd);
        m_endpoint->fd = -1;
    }
}

void CControlSocket::FlushAll() { m_sessions.FlushAll(); }

void CControlSocket::SetStream(std::string command, StreamStarter starter, StreamFarewell dropped) {
    m_sessions.SetStream(std::move(command), std::move(starter), std::move(dropped));
}

void CControlSocket::OnConnection() {
    for (int accepted = 0; accepted < kAcceptsPerWakeup; ++accepted) {
        const int fd = ::accept4(m_endpoint->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // The next connection may still be fine, so the loop goes on, though the failed try
            // counts towards the limit.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // EAGAIN only means that the queue is empty. Every other error rests accepting for 100
            // ms, so that a lasting one does not spin the loop.
            if (errno != EAGAIN) {
                m_endpoint->PauseAccepting();
            }
            return;
        }
        // Seeing to clients that have left may free a place for this one; Admit decides
        // afterwards.
        if (m_sessions.Full()) {
            m_sessions.SeeToDepartedClients();
            if (m_endpoint->fd < 0) {
                ::close(fd);  // the handler closed the socket
                return;
            }
        }
        auto connection = std::make_unique<Connection>(fd, m_stallLimit);
        // Taken before the move, since Admit becomes the owner. It is used only when Admit returns
        // a client; after a refusal the Connection may already be gone.
        Connection* const attached = connection.get();
        if (CControlSessions::Client* const client = m_sessions.Admit(std::move(connection))) {
            attached->Attach(m_sessions, *client);
        }
    }
}
