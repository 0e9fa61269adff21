#include "app/StartArguments.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "output/SafeFile.h"
#include "output/Utf8Path.h"

namespace {

struct NamedPath {
    std::string_view option;
    std::optional<std::string> path;
};

// An output written over an input, or two outputs over each other, would lose one of them; a
// file where the virtual port or the control socket is to be made would keep them from starting.
std::string SameFileError(const CommandLine& options) {
    const NamedPath outputs[] = {{"--events", options.eventsPath},
                                 {"--report", options.reportPath}};
    const NamedPath others[] = {
        {"--scenario", options.scenarioPath},
        {"--replay", options.replayPath},
        {"--virtual", options.virtualPath},
        {"the lock file of --virtual",
         options.virtualPath ? std::optional(*options.virtualPath + ".lock") : std::nullopt},
        {"--control", options.controlPath},
        {"--events", options.eventsPath}};
    // Each output against the inputs and the outputs before it.
    for (const NamedPath& output : outputs) {
        for (const NamedPath& other : others) {
            if (other.option == output.option) {
                break;
            }
            if (output.path && other.path && SameFile(*output.path, *other.path)) {
                return std::string(other.option) + " and " + std::string(output.option) +
                       " name the same file: " + *output.path;
            }
        }
    }
    return {};
}

}  // namespace

ParsedCommandLine ParseArguments(const std::vector<std::string>& args) {
    ParsedCommandLine parsed = ParseCommandLine(args);
    std::error_code unknown;
    MakePathsAbsolute(parsed.options, Utf8OfPath(std::filesystem::current_path(unknown)));
    if (parsed.error.empty()) {
        parsed.error = SameFileError(parsed.options);
    }
    return parsed;
}

int ReportUsageError(const std::string& program, const std::string& error) {
    const std::string text = program + ": " + error + "\n" + UsageText(program) + "Try '" +
                             program + " --help' for more information.\n";
    std::fputs(text.c_str(), stderr);
    return kExitUsage;
}
