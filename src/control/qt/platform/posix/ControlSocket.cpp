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

using Clock = std::chrono::steady_clock;

// What one wake-up reads of a client; its lines then run in turns.
constexpr std::size_t kReadBudget = std::size_t{64} * 1024;
// A turn ends once it has run this long, whatever is left: less than the station's quickest round
// trip through a pseudo-terminal (about 30 us), so that a flood of control lines adds little to it.
constexpr std::chrono::microseconds kTurnBudget{25};
constexpr int kAcceptsPerWakeup = 64;
// Out of descriptors, a connection stays queued and would wake us again at once: wait instead.
constexpr int kAcceptPauseMs = 100;

static_assert(CControlSocket::kMaxClients == 16 && CControlSocket::kMaxLineBytes == 4096,
              "the refusals below name the limits");
constexpr std::string_view kTooManyClients = "error: too many control clients (at most 16)\n";
constexpr std::string_view kLineTooLong = "error: line longer than 4096 bytes\n";

// The length of a line without its CR, if the CR ends it; `text` may still lack its LF.
std::size_t LineLength(std::string_view text) {
    return !text.empty() && text.back() == '\r' ? text.size() - 1 : text.size();
}

// Why the socket at `path` could not be made, from errno.
QString CannotCreateText(const QString& path) {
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
    const int connected =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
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

// Hands the socket what it takes now of `outbox`, without waiting; false when the connection is
// broken.
bool SendPending(int fd, std::string& outbox) {
    while (!outbox.empty()) {
        const ssize_t n = ::send(fd, outbox.data(), outbox.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            outbox.erase(0, static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::string StallError(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string time =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "error: replies not read for " + time + "\n";
}

// A client that leaves its replies unread has filled its socket's buffer; asking for the largest
// one gives more than the default (the kernel doubles what it grants), room for a last line.
void MakeRoomForALastLine(int fd) {
    const int largest = INT_MAX;  // the kernel takes what it allows
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &largest, sizeof largest);
}

// The client has closed its end (or at least its sending side).
bool PeerGone(int fd) {
    pollfd peer{fd, POLLRDHUP, 0};
    return ::poll(&peer, 1, 0) == 1 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

struct CControlSocket::Client {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    QTimer stall;         // runs while replies wait; starts again whenever the client takes some
    std::string inbox;    // received bytes not yet dropped
    std::size_t ran = 0;  // the first bytes of the inbox, whose lines have run
    std::string outbox;   // replies the socket has not taken yet
    bool inputEnded = false;           // closed once its lines have run and its replies are taken
    bool serving = false;              // its lines are running, perhaps under a nested event loop
    std::function<void()> stopStream;  // set while the client follows the stream

    bool LineWaits() const { return inbox.find('\n', ran) != std::string::npos; }
    bool Paused() const { return outbox.size() >= kPauseAtPendingBytes; }
    bool Ready() const { return fd >= 0 && !serving && !Paused() && LineWaits(); }
};

// Clients dropped while lines are handled stay in the list, closed, until the outermost pass
// ends: the handler may close the socket, or run the event loop, under a client's feet.
class CControlSocket::Pass {
public:
    explicit Pass(CControlSocket& socket) : m_socket(socket) { ++m_socket.m_passes; }
    ~Pass() {
        if (--m_socket.m_passes == 0) {
            std::erase_if(m_socket.m_clients, [](const auto& client) { return client->fd < 0; });
        }
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

private:
    CControlSocket& m_socket;
};

CControlSocket::CControlSocket(ControlHandler handler, std::chrono::milliseconds stallLimit,
                               QObject* parent)
    : QObject(parent),
      m_handler(std::move(handler)),
      m_stallLimit(stallLimit),
      m_stalled(StallError(stallLimit)) {
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &CControlSocket::TakeTurn);
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(kAcceptPauseMs);
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        if (m_listener) {
            m_listener->setEnabled(true);
        }
    });
}

CControlSocket::~CControlSocket() { Close(); }

bool CControlSocket::Listen(const QString& path, QString* error) {
    Close();
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.isEmpty() || encoded.contains('\0')) {
        *error = QStringLiteral("\"%1\" is not a path for a control socket").arg(path);
        return false;
    }
    if (static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path) {
        *error = QStringLiteral("%1 is too long for a control socket (at most %2 bytes)")
                     .arg(path)
                     .arg(sizeof address.sun_path - 1);
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));

    struct stat seen {};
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

    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        *error = CannotCreateText(path);
        return false;
    }
    // The file gets mode 0600 from the start; nobody else may connect even for a moment.
    const mode_t umaskBefore = ::umask(0177);
    const int bound =
        ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindErrno = errno;
    ::umask(umaskBefore);
    if (bound != 0) {
        errno = bindErrno;
        *error = CannotCreateText(path);
        Close();
        return false;
    }
    struct stat made {};
    if (::lstat(encoded.constData(), &made) == 0) {
        m_path = encoded;
        m_device = made.st_dev;
        m_inode = made.st_ino;
    }
    if (m_path.isEmpty() || ::listen(m_listenFd, SOMAXCONN) != 0) {
        *error = CannotCreateText(path);
        Close();
        return false;
    }
    m_listener = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_listener.get(), &QSocketNotifier::activated, this, &CControlSocket::OnConnection);
    return true;
}

void CControlSocket::Close() {
    const Pass pass(*this);
    FlushAll();
    for (const auto& client : m_clients) {
        Drop(*client);
    }
    m_acceptPause.stop();
    m_turn.stop();
    m_listener.reset();
    if (!m_path.isEmpty()) {
        struct stat now {};
        if (::lstat(m_path.constData(), &now) == 0 && S_ISSOCK(now.st_mode) &&
            now.st_dev == m_device && now.st_ino == m_inode) {
            ::unlink(m_path.constData());
        }
        m_path.clear();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void CControlSocket::FlushAll() {
    const Pass pass(*this);
    for (const auto& client : m_clients) {
        if (client->fd >= 0 && !client->outbox.empty()) {
            Flush(*client);
        }
    }
}

void CControlSocket::OnConnection() {
    const Pass pass(*this);
    for (int accepted = 0; accepted < kAcceptsPerWakeup; ++accepted) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN) {
                PauseAccepting();
            }
            return;
        }
        if (LiveClients() >= kMaxClients) {
            SeeToDepartedClients();
            if (m_listenFd < 0) {
                ::close(fd);  // the handler closed the socket
                return;
            }
        }
        if (LiveClients() >= kMaxClients) {
            ::send(fd, kTooManyClients.data(), kTooManyClients.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        client->writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        client->writer->setEnabled(false);
        client->stall.setSingleShot(true);
        client->stall.setTimerType(Qt::PreciseTimer);  // a coarse one may end the wait early
        client->stall.setInterval(m_stallLimit);
        Client* const added = client.get();
        connect(client->reader.get(), &QSocketNotifier::activated, this,
                [this, added] { OnReadable(*added); });
        connect(client->writer.get(), &QSocketNotifier::activated, this,
                [this, added] { OnWritable(*added); });
        connect(&client->stall, &QTimer::timeout, this, [this, added] {
            const Pass pass(*this);
            Refuse(*added, m_stalled);
        });
        m_clients.push_back(std::move(client));
    }
}

void CControlSocket::OnReadable(Client& client) {
    const Pass pass(*this);
    std::array<char, std::size_t{16} * 1024> buffer{};
    for (std::size_t budget = kReadBudget; budget > 0;) {
        const ssize_t n = ::recv(client.fd, buffer.data(), std::min(buffer.size(), budget), 0);
        if (n > 0) {
            budget -= static_cast<std::size_t>(n);
            client.inbox.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            client.inputEnded = true;
            break;
        } else if (errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            Drop(client);
            return;
        }
    }
    Continue(client);
}

void CControlSocket::SeeToDepartedClients() {
    // By index: the handler may run the event loop, which may add clients.
    for (std::size_t i = 0; i < m_clients.size(); ++i) {
        Client& client = *m_clients[i];
        // A client whose lines wait or run has its reader off; it is left to its turns.
        if (client.fd >= 0 && client.reader->isEnabled() && PeerGone(client.fd)) {
            OnReadable(client);
            // Its place is wanted now: its lines run at once, not in turns.
            while (client.Ready()) {
                Serve(client, Clock::time_point::max());
            }
        }
    }
}

void CControlSocket::OnWritable(Client& client) {
    const Pass pass(*this);
    Flush(client);
}

void CControlSocket::SetStream(std::string command, StreamStarter starter,
                               StreamFarewell dropped) {
    m_streamCommand = std::move(command);
    m_streamStarter = std::move(starter);
    m_streamDropped = std::move(dropped);
}

void CControlSocket::Continue(Client& client) {
    if (client.fd < 0 || client.serving) {
        return;
    }
    if (client.stopStream) {
        // A follower's own lines are not run; its end stops the stream.
        client.inbox.clear();
        client.ran = 0;
        if (client.inputEnded) {
            Drop(client);
        } else {
            client.reader->setEnabled(true);
        }
        return;
    }
    if (client.LineWaits()) {
        client.reader->setEnabled(false);
        if (!client.Paused() && !m_turn.isActive()) {
            m_turn.start();
        }
        return;
    }
    // Once, not after every turn: a long inbox is not moved again and again.
    client.inbox.erase(0, std::exchange(client.ran, 0));
    if (LineLength(client.inbox) > kMaxLineBytes) {
        Refuse(client, kLineTooLong);
        return;
    }
    if (client.inputEnded) {
        // A half line is dropped unrun; the replies still owed go out first.
        client.reader->setEnabled(false);
        client.inbox.clear();
        if (client.outbox.empty()) {
            Drop(client);
        }
        return;
    }
    client.reader->setEnabled(!client.Paused());
}

void CControlSocket::TakeTurn() {
    const Pass pass(*this);
    const Clock::time_point deadline = Clock::now() + kTurnBudget;
    // Clients that come while the handler runs the event loop wait for the next turn.
    const std::size_t count = m_clients.size();
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = (m_nextTurn + n) % count;
        Client& client = *m_clients[at];
        if (!client.Ready()) {
            continue;
        }
        Serve(client, deadline);
        if (Clock::now() >= deadline) {
            m_nextTurn = at + 1;
            break;
        }
    }
    if (!m_turn.isActive() && std::any_of(m_clients.begin(), m_clients.end(),
                                          [](const auto& client) { return client->Ready(); })) {
        m_turn.start();
    }
}

void CControlSocket::Serve(Client& client, Clock::time_point deadline) {
    client.serving = true;
    for (std::size_t n = 0; n < kLinesPerTurn && !client.Paused(); ++n) {
        const std::size_t end = client.inbox.find('\n', client.ran);
        if (end == std::string::npos) {
            break;
        }
        std::string line = client.inbox.substr(client.ran, end - client.ran);
        client.ran = end + 1;
        line.resize(LineLength(line));
        Reply(client, line);
        if (client.fd < 0 || client.stopStream || Clock::now() >= deadline) {
            break;
        }
    }
    client.serving = false;
    Continue(client);
}

void CControlSocket::Reply(Client& client, const std::string& line) {
    if (line.size() > kMaxLineBytes) {
        Refuse(client, kLineTooLong);
        return;
    }
    if (m_streamStarter && line == m_streamCommand) {
        StartStream(client);
        return;
    }
    const std::string reply = m_handler(line);
    if (client.fd < 0) {
        return;  // the handler closed the socket
    }
    Queue(client, reply);
}

void CControlSocket::StartStream(Client& client) {
    Queue(client, "ok");
    if (client.fd >= 0) {
        client.stopStream = m_streamStarter([this, &client](std::string_view line) {
            if (client.fd < 0) {
                return;
            }
            // A follower that falls this far behind would make us hold the stream for it; it is
            // told, so that it does not take the drop for the end of the run.
            if (client.outbox.size() >= kPauseAtPendingBytes) {
                Refuse(client, m_streamDropped() + '\n');
                return;
            }
            Queue(client, line);
        });
    }
}

void CControlSocket::Queue(Client& client, std::string_view line) {
    client.outbox += line;
    client.outbox += '\n';
    Flush(client);
}

void CControlSocket::Flush(Client& client) {
    const std::size_t waiting = client.outbox.size();
    if (!SendPending(client.fd, client.outbox)) {
        Drop(client);
        return;
    }
    client.writer->setEnabled(!client.outbox.empty());
    if (client.outbox.empty()) {
        client.stall.stop();
    } else if (client.outbox.size() < waiting || !client.stall.isActive()) {
        client.stall.start();
    }
    Continue(client);
}

void CControlSocket::Refuse(Client& client, std::string_view line) {
    client.outbox += line;
    MakeRoomForALastLine(client.fd);
    SendPending(client.fd, client.outbox);
    Drop(client);
}

void CControlSocket::Drop(Client& client) {
    if (client.fd < 0) {
        return;
    }
    if (client.stopStream) {
        std::exchange(client.stopStream, nullptr)();
    }
    client.reader->setEnabled(false);
    client.writer->setEnabled(false);
    client.stall.stop();
    ::close(client.fd);
    client.fd = -1;
    client.inbox = {};
    client.ran = 0;
    client.outbox = {};
}

std::size_t CControlSocket::LiveClients() const {
    return static_cast<std::size_t>(std::count_if(
        m_clients.begin(), m_clients.end(), [](const auto& client) { return client->fd >= 0; }));
}

void CControlSocket::PauseAccepting() {
    m_listener->setEnabled(false);
    m_acceptPause.start();
}
