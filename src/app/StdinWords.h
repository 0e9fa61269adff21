#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <string>

// Reads words, one per line, from a descriptor (standard input) without blocking the event loop.
// A line may be as long as one on the control socket (CControlSocket::kMaxLineBytes, without its
// LF or CR LF); a longer one is refused whole, and what follows it up to the next LF is skipped.
// At the end of the input it stops listening; the program goes on.
class CStdinWords final : public QObject {
    Q_OBJECT
public:
    explicit CStdinWords(int fd, QObject* parent = nullptr);

signals:
    // A line without its surrounding white space; empty lines are skipped.
    void wordReceived(const std::string& word);
    // A line was too long; `reason` says so, for the user.
    void lineRefused(const std::string& reason);

private:
    void ReadAvailable();
    void EndLine();
    void Refuse();
    void EmitLine(const std::string& line);
    void Stop();

    int m_fd;
    QSocketNotifier* m_notifier = nullptr;
    std::string m_pending;
    bool m_refusing = false;  // the rest of a refused line is being skipped
};
