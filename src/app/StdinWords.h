#pragma once

#include <QObject>
#include <cstddef>
#include <memory>
#include <string>

// Reads words, one per line, from standard input without blocking the event loop. A line may be
// as long as one on the control socket (CControlSessions::kMaxLineBytes, without its LF or CR LF);
// a longer one is refused whole, and what follows it up to the next LF is skipped. At the end of
// the input it stops listening; the program goes on.
class CStdinWords final : public QObject {
    Q_OBJECT
public:
    explicit CStdinWords(QObject* parent = nullptr);
    ~CStdinWords() override;
    CStdinWords(const CStdinWords&) = delete;
    CStdinWords& operator=(const CStdinWords&) = delete;

signals:
    // A line without its surrounding white space; empty lines are skipped.
    void wordReceived(const std::string& word);
    // A line was too long; `reason` says so, for the user.
    void lineRefused(const std::string& reason);

private:
    // Reads standard input on the platform's terms and hands on what it read.
    class Reader;

    void Take(const char* bytes, std::size_t size);
    void EndLine();
    void Refuse();
    void EmitLine(const std::string& line);

    std::string m_pending;
    bool m_refusing = false;  // the rest of a refused line is being skipped
    std::unique_ptr<Reader> m_reader;
};
