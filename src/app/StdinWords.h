#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <string>

// Reads words, one per line, from a descriptor (standard input) without blocking the event loop.
// At the end of the input it stops listening; the program goes on.
class CStdinWords final : public QObject {
    Q_OBJECT
public:
    explicit CStdinWords(int fd, QObject* parent = nullptr);

signals:
    // A line without its surrounding white space; empty lines are skipped.
    void wordReceived(const std::string& word);

private:
    void ReadAvailable();
    void EmitLine(const std::string& line);
    void Stop();

    int m_fd;
    QSocketNotifier* m_notifier = nullptr;
    std::string m_pending;
};
