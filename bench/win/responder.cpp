// The least a Windows program can do on COM1: the same overlapped read (timeouts 1/0/0) as
// trevano.exe, and a fixed 5-byte reply written for each query that ends in CR. The floor under
// trevano.exe's round trip under wine.
#include <windows.h>

int main() {
    const HANDLE port = ::CreateFileW(L"\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return 1;
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    ::SetCommTimeouts(port, &timeouts);
    OVERLAPPED read{};
    read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED write{};
    write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[256];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(port, buffer, sizeof buffer, nullptr, &read) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return 0;
        }
        if (!::GetOverlappedResult(port, &read, &n, TRUE)) {
            return 0;  // the peer went away
        }
        for (DWORD i = 0; i < n; ++i) {
            if (buffer[i] == '\r') {
                DWORD written = 0;
                ::WriteFile(port, "B000\r", 5, nullptr, &write);
                ::GetOverlappedResult(port, &write, &written, TRUE);
            }
        }
    }
}
