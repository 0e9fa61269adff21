#include "app/StdoutPort.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace {

// As much as a pipe on Linux holds.
constexpr std::size_t kPipeHolds = std::size_t{64} << 10;
// A write of this much at most, so that the reader's pace shows.
constexpr std::size_t kPipeWrite = 4096;
constexpr std::size_t kFileWrite = std::size_t{64} << 10;

std::string SystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", n);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8.empty() ? "error " + std::to_string(code) : utf8;
}

std::string FailureText(DWORD code) {
    const bool closed = code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ||
                        code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_INVALID_HANDLE;
    return closed ? "standard output is closed"
                  : "standard output cannot be written: " + SystemText(code);
}

// The next piece of a pipe's writes: up to a line end where one is near, so that a reader left
// with what the program managed to write before it gave up gets whole lines.
std::size_t PieceSize(std::string_view held) {
    const std::string_view piece = held.substr(0, kPipeWrite);
    const std::size_t lineEnd = piece.rfind('\n');
    return lineEnd == std::string_view::npos ? piece.size() : lineEnd + 1;
}

}  // namespace

// A pipe's or a console's writes block until the reader takes them, and Windows has no wait for
// room in either, so a thread of its own writes what the port took. Shared, so that a thread that
// blocks for good can be left behind at the end.
struct CStdoutPort::Pipe {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Set while `held` has room, or once the writes failed: a write then tells it.
    HANDLE room = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    std::string held;
    bool failed = false;
    std::string why;
    bool closing = false;
    bool running = false;
    // The writer waited for the reader at the end and gave up on it.
    bool givenUp = false;
    std::chrono::steady_clock::time_point lastTaken;

    // Apart from `mutex`, which the port's writer holds while it writes: `onLost` takes the log's
    // own lock.
    std::mutex lostMutex;
    std::function<void(const std::string& why)> onLost;
    bool abandoned = false;

    ~Pipe() { ::CloseHandle(room); }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !held.empty() || closing; });
            if (held.empty()) {
                return;
            }
            const std::string piece = held.substr(0, PieceSize(held));
            lock.unlock();
            DWORD written = 0;
            const bool ok = ::WriteFile(out, piece.data(), static_cast<DWORD>(piece.size()),
                                        &written, nullptr) != 0 &&
                            written > 0;
            const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
            lock.lock();
            if (!ok) {
                failed = true;
                why = FailureText(code);
                held.clear();
                ::SetEvent(room);
                changed.notify_all();
                lock.unlock();
                const std::lock_guard lost(lostMutex);
                if (!abandoned) {
                    onLost(why);
                }
                return;
            }
            held.erase(0, written);
            lastTaken = std::chrono::steady_clock::now();
            if (held.size() < kPipeHolds) {
                ::SetEvent(room);
            }
            changed.notify_all();
        }
    }
};

CStdoutPort::CStdoutPort(std::intptr_t interrupt,
                         const std::function<void(const std::string& why)>& onLost)
    : m_interrupt(interrupt),
      m_wake(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, TRUE, FALSE, nullptr))),
      m_isFile(::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK) {
    // The log is UTF-8, and a console shows it so.
    ::SetConsoleOutputCP(CP_UTF8);
    if (!m_isFile) {
        m_pipe = std::make_shared<Pipe>();
        m_pipe->onLost = onLost;
    }
}

CStdoutPort::~CStdoutPort() {
    Finish(0);
    ::CloseHandle(reinterpret_cast<HANDLE>(m_wake));
}

long CStdoutPort::Write(const char* data, std::size_t size, std::string& why) {
    if (m_pipe) {
        const std::lock_guard lock(m_pipe->mutex);
        if (m_pipe->failed) {
            why = m_pipe->why;
            return -1;
        }
        if (!std::exchange(m_pipe->running, true)) {
            // Started with the first write: a run that writes nothing pays for no thread.
            std::thread([pipe = m_pipe] { pipe->Run(); }).detach();
        }
        const std::size_t taken = std::min(size, kPipeHolds - m_pipe->held.size());
        m_pipe->held.append(data, taken);
        if (m_pipe->held.size() >= kPipeHolds) {
            ::ResetEvent(m_pipe->room);
        }
        m_pipe->changed.notify_all();
        return static_cast<long>(taken);
    }
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(size, kFileWrite));
    if (::WriteFile(out, data, chunk, &written, nullptr) && written > 0) {
        m_written.Written(std::string_view(data, written));
        return static_cast<long>(written);
    }
    const DWORD code = ::GetLastError();
    CutToLastLineEnd();
    why = FailureText(code);
    return -1;
}

void CStdoutPort::CutToLastLineEnd() {
    if (m_written.Partial() == 0) {
        return;
    }
    // What the file held before the program's first line is left as it was.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    LARGE_INTEGER end{};
    const auto partial = static_cast<LONGLONG>(m_written.Partial());
    if (::SetFilePointerEx(out, LARGE_INTEGER{}, &end, FILE_CURRENT) && end.QuadPart >= partial) {
        LARGE_INTEGER cut{};
        cut.QuadPart = end.QuadPart - partial;
        if (::SetFilePointerEx(out, cut, nullptr, FILE_BEGIN) && ::SetEndOfFile(out)) {
            m_written.CutToWholeLines();
        }
    }
}

bool CStdoutPort::HasRoom() const {
    if (!m_pipe) {
        return true;
    }
    const std::lock_guard lock(m_pipe->mutex);
    return m_pipe->failed || m_pipe->held.size() < kPipeHolds;
}

CStdoutPort::Wait CStdoutPort::Await(int endingMs) {
    if (!m_pipe) {
        return Wait::Room;
    }
    if (endingMs >= 0) {
        if (::WaitForSingleObject(m_pipe->room, static_cast<DWORD>(endingMs)) == WAIT_OBJECT_0) {
            return Wait::Room;
        }
        const std::lock_guard lock(m_pipe->mutex);
        m_pipe->givenUp = true;
        return Wait::TimedOut;
    }
    const HANDLE handles[] = {m_pipe->room, reinterpret_cast<HANDLE>(m_wake),
                              reinterpret_cast<HANDLE>(m_interrupt)};
    switch (::WaitForMultipleObjects(3, handles, FALSE, INFINITE)) {
        case WAIT_OBJECT_0 + 1:
            return Wait::Woken;
        case WAIT_OBJECT_0 + 2:
            return Wait::Interrupted;
        default:
            return Wait::Room;
    }
}

void CStdoutPort::Wake() { ::SetEvent(reinterpret_cast<HANDLE>(m_wake)); }

void CStdoutPort::Finish(int graceMs) {
    if (!m_pipe) {
        return;
    }
    {
        std::unique_lock lock(m_pipe->mutex);
        m_pipe->closing = true;
        m_pipe->changed.notify_all();
        // A writer that gave up on the reader has waited already; else the reader has the grace
        // from now on, and again from each piece it takes.
        if (!m_pipe->givenUp) {
            m_pipe->lastTaken = std::chrono::steady_clock::now();
        }
        const auto grace = std::chrono::milliseconds(m_pipe->givenUp ? 0 : graceMs);
        while (!m_pipe->held.empty() &&
               m_pipe->changed.wait_until(lock, m_pipe->lastTaken + grace) !=
                   std::cv_status::timeout) {
        }
        m_pipe->held.clear();
    }
    // The thread ends once it is done, or stays blocked on a reader that never comes until the
    // process ends; either way it tells nobody of its end from now on.
    const std::lock_guard lost(m_pipe->lostMutex);
    m_pipe->abandoned = true;
}
