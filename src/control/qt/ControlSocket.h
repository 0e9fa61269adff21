#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "control/ControlSessions.h"

// The control channel: a Unix-domain stream socket (a named pipe on Windows) whose clients'
// sessions CControlSessions runs; here only accepting them and the notifications they ask for.
class CControlSocket final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLinesPerTurn = CControlSessions::kLinesPerTurn;
    static constexpr std::chrono::milliseconds kStallLimit = CControlSessions::kStallLimit;

    explicit CControlSocket(ControlHandler handler,
                            std::chrono::milliseconds stallLimit = kStallLimit,
                            QObject* parent = nullptr);
    ~CControlSocket() override;
    CControlSocket(const CControlSocket&) = delete;
    CControlSocket& operator=(const CControlSocket&) = delete;

    // Creates the socket at `path` with mode 0600 and starts taking clients, after closing what an
    // earlier call opened. Refuses, leaving the path as it is, when it is anything but a socket of
    // this user that nobody listens on any more; the reason, a sentence for the user, goes to
    // `error`. On Windows `path` names the pipe \\.\pipe\NAME (given as NAME or whole), open to
    // this user only; a name in use is refused and left to its owner.
    bool Listen(const QString& path, QString* error);
    // Sends what it can of the replies still pending (FlushAll), closes every client, and removes
    // the socket file if it is still the one Listen made.
    void Close();
    // See CControlSessions::FlushAll.
    void FlushAll();
    // See CControlSessions::SetStream.
    void SetStream(std::string command, StreamStarter starter, StreamFarewell dropped);

private:
    class Connection;
    // Where clients come in: the platform's listening socket or pipe.
    class Endpoint;

    void OnConnection();

    std::chrono::milliseconds m_stallLimit;
    QTimer m_turn;  // zero time: the next turn, once the event loop has gone round
    CControlSessions m_sessions;
    std::unique_ptr<Endpoint> m_endpoint;
};
