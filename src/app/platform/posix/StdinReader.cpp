/*
 * Passes standard input to CStdinWords as the event loop finds it readable, at most 512 bytes per
 * activation, until the input ends or fails.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "app/StdinWords.h"

class CStdinWords::Reader {
public:
    explicit Reader(CStdinWords& words) : m_words(words) {
        if (::fcntl(STDIN_FILENO, F_GETFD) == -1) {
            return;  // no input at all (closed descriptor)
        }
        m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &words,
                         [this] { ReadAvailable(); });
    }

private:
    void ReadAvailable() {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Nothing came this time, but the input is still open: the next activation reads again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        // At its end the input stays readable, so an enabled notifier would fire without pause.
        if (n <= 0) {
            m_notifier->setEnabled(false);
            m_words.EndLine();
            return;
        }
        m_words.Take(buffer, static_cast<std::size_t>(n));
    }

    CStdinWords& m_words;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

CStdinWords::CStdinWords(QObject* parent)
    : QObject(parent), m_reader(std::make_unique<Reader>(*this)) {}

CStdinWords::~CStdinWords() = default;
