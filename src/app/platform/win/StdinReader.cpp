#include <windows.h>

#include <QMetaObject>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/StdinWords.h"

// Standard input may be a console, a pipe or a file, none of which the event loop can wait on
// alike: a thread of its own reads it with blocking reads and hands each read to the loop. It is
// left to end with the process, since a blocking read cannot be called off everywhere.
class CStdinWords::Reader {
public:
    explicit Reader(CStdinWords& words) : m_shared(std::make_shared<Shared>()) {
        m_shared->words = &words;
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE) {
            return;  // no input at all
        }
        std::thread([shared = m_shared, input] { Run(*shared, input); }).detach();
    }
    ~Reader() {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->words = nullptr;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    struct Shared {
        std::mutex mutex;
        CStdinWords* words = nullptr;
    };

    static void Run(Shared& shared, HANDLE input) {
        char buffer[512];
        for (;;) {
            DWORD n = 0;
            const bool read = ::ReadFile(input, buffer, sizeof buffer, &n, nullptr) != 0;
            const std::lock_guard lock(shared.mutex);
            CStdinWords* const words = shared.words;
            if (words == nullptr) {
                return;
            }
            if (!read || n == 0) {
                QMetaObject::invokeMethod(
                    words, [words] { words->EndLine(); }, Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                words,
                [words, bytes = std::string(buffer, n)] {
                    words->Take(bytes.data(), bytes.size());
                },
                Qt::QueuedConnection);
        }
    }

    std::shared_ptr<Shared> m_shared;
};

CStdinWords::CStdinWords(QObject* parent)
    : QObject(parent), m_reader(std::make_unique<Reader>(*this)) {}

CStdinWords::~CStdinWords() = default;
