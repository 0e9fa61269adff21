#include "app/StandardDescriptors.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

// Windows hands out handles, not the lowest free number: a file opened later never becomes
// standard input or output. The C library's text mode would end each message on standard error
// with CR LF; binary mode keeps its bytes as on Linux.
bool ReopenClosedStandardDescriptors() {
    for (FILE* stream : {stdin, stdout, stderr}) {
        ::_setmode(::_fileno(stream), _O_BINARY);
    }
    return true;
}
