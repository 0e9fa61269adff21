#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

// Gives the reply to one control line: a single line of text without its line feed.
using ControlHandler = std::function<std::string(const std::string& line)>;
// Starts a stream of lines to one client, each handed to `push`; returns what stops it.
using StreamPush = std::function<void(std::string_view line)>;
using StreamStarter = std::function<std::function<void()>(StreamPush push)>;
// The last line a follower gets when it is dropped for falling behind.
using StreamFarewell = std::function<std::string()>;

// A Unix-domain stream socket that takes control lines from its clients and sends each one the
// reply the handler gives, one reply line per line, in order. It knows nothing of what the lines
// mean. Lines end with LF (a CR before it is dropped); their bytes reach the handler unchanged.
// A client that sends half a line and goes is closed with nothing run; one that shuts its
// sending side gets the replies still owed, then is closed. The handler may run the event loop
// or close the socket, but must not destroy it.
//
// Clients take turns: a turn runs at most kLinesPerTurn lines of each client and ends once it has
// taken its time budget, and the event loop serves everything else before the next turn, so a
// client that floods us delays neither the other clients nor the rest of the program by more
// than a turn. A client whose replies pile up unread is not read from while kPauseAtPendingBytes
// of them wait beyond what its socket holds, so a client that pipelines is never cut off; one
// that takes none of its waiting replies for the stall limit gets an error line, if its socket
// still takes one, and is closed.
class CControlSocket final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxClients = 16;
    // Longest line, without its LF or CRLF. A longer one gets an error and its client is closed.
    static constexpr std::size_t kMaxLineBytes = 4096;
    // Replies waiting for a client beyond what its socket holds: from this much on, its lines
    // wait and nothing more is read from it until it reads.
    static constexpr std::size_t kPauseAtPendingBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kLinesPerTurn = 64;
    // A client with replies waiting that takes none of them for this long is closed.
    static constexpr std::chrono::milliseconds kStallLimit{10000};

    explicit CControlSocket(ControlHandler handler,
                            std::chrono::milliseconds stallLimit = kStallLimit,
                            QObject* parent = nullptr);
    ~CControlSocket() override;
    CControlSocket(const CControlSocket&) = delete;
    CControlSocket& operator=(const CControlSocket&) = delete;

    // Creates the socket at `path` with mode 0600 and starts taking clients, after closing what an
    // earlier call opened. Refuses, leaving the path as it is, when it is anything but a socket of
    // this user that nobody listens on any more; the reason, a sentence for the user, goes to
    // `error`.
    bool Listen(const QString& path, QString* error);
    // Sends what it can of the replies still pending (FlushAll), closes every client, and removes
    // the socket file if it is still the one Listen made.
    void Close();
    // Sends what each client's socket takes now of the replies still pending, without waiting.
    // For an owner about to exit (after a "quit" line, say) that will not run its event loop again.
    void FlushAll();

    // A client that sends `command` alone gets "ok", then the lines `starter`'s stream pushes,
    // until it goes; lines it sends afterwards are not run. One that falls kPauseAtPendingBytes
    // behind gets `dropped`'s line, if its socket still takes one, and is closed; one that does
    // not read at all is closed like any other.
    void SetStream(std::string command, StreamStarter starter, StreamFarewell dropped);

private:
    struct Client;
    class Pass;

    void OnConnection();
    void OnReadable(Client& client);
    // Clients that have gone, but whose end of file was not read yet, would hold places that a
    // newcomer needs: their lines are run (or dropped) and they are closed now.
    void SeeToDepartedClients();
    void OnWritable(Client& client);
    // Reads more, runs the client's lines in turns, or closes it, as its state asks.
    void Continue(Client& client);
    void TakeTurn();
    // Runs up to kLinesPerTurn of the client's lines, fewer once `deadline` has passed.
    void Serve(Client& client, std::chrono::steady_clock::time_point deadline);
    void Reply(Client& client, const std::string& line);
    void StartStream(Client& client);
    // Queues `line` and its LF for `client`, or closes a client that has too much waiting.
    void Queue(Client& client, std::string_view line);
    void Flush(Client& client);
    // Sends `line` as the last one, best effort, and closes the client.
    void Refuse(Client& client, std::string_view line);
    void Drop(Client& client);
    std::size_t LiveClients() const;
    void PauseAccepting();

    ControlHandler m_handler;
    std::chrono::milliseconds m_stallLimit;
    std::string m_stalled;  // the error line for a client past the stall limit
    std::string m_streamCommand;
    StreamStarter m_streamStarter;
    StreamFarewell m_streamDropped;
    int m_listenFd = -1;
    QByteArray m_path;
    dev_t m_device = 0;  // of the socket file we made, to know it is still ours
    ino_t m_inode = 0;
    std::unique_ptr<QSocketNotifier> m_listener;
    QTimer m_acceptPause;  // out of descriptors: accepting rests a moment
    std::vector<std::unique_ptr<Client>> m_clients;
    QTimer m_turn;               // zero time: the next turn, once the event loop has gone round
    std::size_t m_nextTurn = 0;  // the client a turn starts with, after one the last turn cut short
    int m_passes = 0;            // handling in progress: dropped clients are removed once it is 0
};
