#pragma once

#include <string>

// Where a command of the control language came from: its kind ("stdin", "socket", "window" or
// "scenario") and, for a scenario line, "FILE:LINE" (else the kind again).
struct CommandSource {
    std::string kind;
    std::string where;
    bool operator==(const CommandSource&) const = default;
};

inline CommandSource SourceOfKind(const std::string& kind) { return {kind, kind}; }
