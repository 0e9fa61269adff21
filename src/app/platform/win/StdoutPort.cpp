#include "app/StdoutPort.h"

#include <windows.h>

#include <algorithm>

namespace {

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

// A pipe's writes block until its reader takes them, and Windows has no wait for room in one, so
// only the writer thread writes to a pipe; a console or a file takes a write at once.
bool TakesWritesAtOnce(HANDLE out) {
    const DWORD type = ::GetFileType(out);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR;
}

}  // namespace

CStdoutPort::CStdoutPort(std::intptr_t interrupt)
    : m_interrupt(interrupt),
      m_wake(0),
      m_isFile(TakesWritesAtOnce(::GetStdHandle(STD_OUTPUT_HANDLE))) {
    // The log is UTF-8, and a console shows it so.
    ::SetConsoleOutputCP(CP_UTF8);
}

CStdoutPort::~CStdoutPort() = default;

long CStdoutPort::Write(const char* data, std::size_t size, std::string& why) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(size, std::size_t{65536}));
    if (::WriteFile(out, data, chunk, &written, nullptr) && written > 0) {
        return static_cast<long>(written);
    }
    const DWORD code = ::GetLastError();
    why = code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_INVALID_HANDLE
              ? "standard output is closed"
              : "standard output cannot be written: " + SystemText(code);
    return -1;
}

bool CStdoutPort::HasRoom() const { return m_isFile; }

CStdoutPort::Wait CStdoutPort::Await(int endingMs) {
    if (endingMs < 0 &&
        ::WaitForSingleObject(reinterpret_cast<HANDLE>(m_interrupt), 0) == WAIT_OBJECT_0) {
        return Wait::Interrupted;
    }
    // The write itself waits for the reader.
    return Wait::Room;
}

// A blocking write to a pipe cannot be cut short: at the end, the writer waits for its reader.
void CStdoutPort::Wake() {}
