#include "control/qt/ControlSocket.h"

#include <QSocketNotifier>

// The control channel on Windows is still to come (a named pipe, owner-only): it is refused with
// the way to steer instead.
CControlSocket::CControlSocket(ControlHandler handler, std::chrono::milliseconds stallLimit,
                               QObject* parent)
    : QObject(parent),
      m_stallLimit(stallLimit),
      m_sessions(std::move(handler), stallLimit, [] {}) {}

CControlSocket::~CControlSocket() = default;

bool CControlSocket::Listen(const QString& path, QString* error) {
    *error = QStringLiteral(
                 "cannot create the control channel %1: not available on Windows in this build; "
                 "steer through standard input")
                 .arg(path);
    return false;
}

void CControlSocket::Close() {}

void CControlSocket::FlushAll() {}

void CControlSocket::SetStream(std::string command, StreamStarter starter, StreamFarewell dropped) {
    m_sessions.SetStream(std::move(command), std::move(starter), std::move(dropped));
}
