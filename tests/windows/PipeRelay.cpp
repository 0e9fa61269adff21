// Relays standard input to the named pipe \\.\pipe\NAME and the pipe to standard output, byte
// for byte, until the pipe's server ends it: the station's side of the control pipe for tests
// from Linux, which cannot open a pipe of wine's.
//   trevano_pipe_relay NAME
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// One overlapped transfer on `pipe`, waited for; false when it failed.
bool Transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& done) {
    OVERLAPPED operation{};
    operation.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL started = write ? ::WriteFile(pipe, data, size, nullptr, &operation)
                               : ::ReadFile(pipe, data, size, nullptr, &operation);
    const bool ok = (started || ::GetLastError() == ERROR_IO_PENDING) &&
                    ::GetOverlappedResult(pipe, &operation, &done, TRUE);
    ::CloseHandle(operation.hEvent);
    return ok;
}

bool WriteAll(HANDLE to, const char* data, DWORD size) {
    while (size > 0) {
        DWORD n = 0;
        if (!::WriteFile(to, data, size, &n, nullptr)) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: trevano_pipe_relay NAME\n", stderr);
        return 2;
    }
    const std::wstring name = std::wstring(LR"(\\.\pipe\)") + argv[1];
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Another client may hold the one waiting instance for a moment.
    do {
        pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    } while (pipe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY &&
             ::WaitNamedPipeW(name.c_str(), 10000));
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the pipe: error %lu\n", ::GetLastError());
        return 1;
    }
    // Standard input's end is not the pipe's: the replies still come until the server ends.
    std::thread toPipe([pipe] {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            DWORD sent = 0;
            for (DWORD at = 0; at < n; at += sent) {
                if (!Transfer(pipe, true, buffer + at, n - at, sent)) {
                    return;
                }
            }
        }
    });
    toPipe.detach();
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD n = 0;
    while (Transfer(pipe, false, buffer, sizeof buffer, n)) {
        if (!WriteAll(output, buffer, n)) {
            return 1;
        }
    }
    return 0;
}
