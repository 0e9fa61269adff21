#include "app/WindowModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "app/CommandLine.h"

namespace {

// Relative to the program's own folder, as installed and in the build tree alike; the build sets
// it. The program's real path, not argv[0] or a search, so no other folder can supply the module.
std::filesystem::path ModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return (program.parent_path() / TREVANO_WINDOW_MODULE).lexically_normal();
}

}  // namespace

int RunWindowModule(int& argc, char** argv, const std::string& program) {
    const std::filesystem::path path = ModulePath();
    void* module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        module ? reinterpret_cast<RunWindowEntry>(::dlsym(module, kRunWindowSymbol)) : nullptr;
    if (!entry) {
        const char* reason = ::dlerror();
        std::fputs((program + ": cannot load the window: " +
                    (reason ? reason : "the program's path is unknown") + "\n")
                       .c_str(),
                   stderr);
        return kExitFailure;
    }
    // The module stays loaded until the process ends: Qt's objects outlive the call.
    return entry(argc, argv, program);
}
