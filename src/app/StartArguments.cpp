/*
 * Parses the arguments and resolves their paths against the working directory. A parse error stays
 * in the result for the caller, who can print it together with the usage text.
 */
#include "app/StartArguments.h"

#include <cstdio>
#include <filesystem>

ParsedCommandLine ParseArguments(const std::vector<std::string>& args) {
    ParsedCommandLine parsed = ParseCommandLine(args);
    std::error_code unknown;
    // If the directory cannot be read, this overload gives an empty path instead of throwing.
    MakePathsAbsolute(parsed.options, std::filesystem::current_path(unknown).string());
    return parsed;
}

int ReportUsageError(const std::string& program, const std::string& error) {
    const std::string text = program + ": " + error + "\n" + UsageText(program) + "Try '" +
                             program + " --help' for more information.\n";
    std::fputs(text.c_str(), stderr);
    return kExitUsage;
}
