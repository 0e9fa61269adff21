/*
 * Reads the arguments from the wide command line instead of argv and returns them as UTF-8,
 * without the program's name.
 */
#include "app/ProgramArguments.h"

#include <windows.h>
// clang-format off: needs what windows.h defines first
#include <shellapi.h>
// clang-format on

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // The size counts the terminating zero: "ab" gives 3, and 2 remain. A failed conversion
        // gives 0; the minimum of 1 leaves pop_back something to remove.
        std::string arg(static_cast<std::size_t>(std::max(size, 1)), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        arg.pop_back();  // the terminating zero
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return args;
}
