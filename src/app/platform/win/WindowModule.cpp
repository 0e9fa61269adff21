#include "app/WindowModule.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/CommandLine.h"

namespace {

// Beside the program itself, never found by a search of the PATH.
std::filesystem::path ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path() / TREVANO_WINDOW_MODULE;
}

}  // namespace

int RunWindowModule(int& argc, char** argv, const std::string& program) {
    const std::filesystem::path path = ModulePath();
    const HMODULE module =
        path.empty() ? nullptr
                     : ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const auto entry = module ? reinterpret_cast<RunWindowEntry>(reinterpret_cast<void*>(
                                    ::GetProcAddress(module, kRunWindowSymbol)))
                              : nullptr;
    if (!entry) {
        std::fputs((program + ": cannot load the window: " + path.string() + " (error " +
                    std::to_string(::GetLastError()) + ")\n")
                       .c_str(),
                   stderr);
        return kExitFailure;
    }
    // Started from Explorer, the program has a console of its own beside the window, which
    // nobody types into and which closes with it: it goes. A command prompt's console stays.
    DWORD sharing[2];
    if (::GetConsoleProcessList(sharing, 2) == 1) {
        ::FreeConsole();
    }
    return entry(argc, argv, program);
}
