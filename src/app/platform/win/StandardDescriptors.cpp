#include "app/StandardDescriptors.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <initializer_list>

// Windows hands out handles, not the lowest free number: a file opened later never becomes
// standard output by itself. So an output handle that is missing (a start without a console or
// with none given) is set to NUL by name, as Linux reopens a closed one on /dev/null: the log then
// has somewhere to go instead of ending the run. The C library's text mode would end each message
// on standard error with CR LF; binary mode keeps its bytes as on Linux.
bool ReopenClosedStandardDescriptors() {
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(which);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            const HANDLE nul =
                ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
            if (nul == INVALID_HANDLE_VALUE || !::SetStdHandle(which, nul)) {
                return false;
            }
        }
    }
    for (FILE* stream : {stdin, stdout, stderr}) {
        ::_setmode(::_fileno(stream), _O_BINARY);
    }
    return true;
}
