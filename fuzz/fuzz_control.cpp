// The control language and scenario files against their own rules: every input either parses
// into commands whose canonical text parses back to the same commands (a scenario line with its
// time), or gives an error in printable text, for a scenario naming the file and a line of it;
// never a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "control/ControlCommand.h"
#include "control/Scenario.h"

namespace {

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool Printable(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) {
            return false;
        }
    }
    return true;
}

void CheckLine(std::string_view line) {
    const ControlLine parsed = ParseControlLine(line);
    if (parsed.command) {
        Check(parsed.error.empty());
        const std::string canonical = FormatControlCommand(*parsed.command);
        const ControlLine again = ParseControlLine(canonical);
        Check(again.command && *again.command == *parsed.command && again.text == canonical);
    } else if (!parsed.error.empty()) {
        Check(Printable(parsed.error));
    }
}

// Lines of a file as the scenario reader counts them: each LF ends one; a last line may lack it.
int LineCount(std::string_view content) {
    int lines = 0;
    for (const char c : content) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

// "f:LINE: reason", LINE a line of the file, the reason printable and not empty.
void CheckScenarioError(std::string_view error, int lines) {
    Check(error.rfind("f:", 0) == 0);
    error.remove_prefix(2);
    const std::size_t colon = error.find(':');
    Check(colon != std::string_view::npos && colon > 0 && colon <= 10);
    long long line = 0;
    for (const char c : error.substr(0, colon)) {
        Check(c >= '0' && c <= '9');
        line = line * 10 + (c - '0');
    }
    Check(line >= 1 && line <= lines);
    const std::string_view reason = error.substr(colon + 1);
    Check(reason.size() > 1 && reason[0] == ' ' && Printable(reason));
}

// A scenario line printed back ("at T" and the canonical command) reads as the same line.
void CheckPrintsBack(const ScenarioLine& line) {
    std::string text = FormatControlCommand(line.command);
    if (line.atTick) {
        text = "at " + std::to_string(*line.atTick) + " " + text;
    }
    const ParsedScenario again = ParseScenario(text, "f");
    Check(again.error.empty() && again.lines.size() == 1 && again.lines[0].atTick == line.atTick &&
          again.lines[0].command == line.command);
}

void CheckScenario(std::string_view content) {
    const ParsedScenario scenario = ParseScenario(content, "f");
    const int lines = LineCount(content);
    if (!scenario.error.empty()) {
        Check(scenario.lines.empty());
        CheckScenarioError(scenario.error, lines);
        return;
    }
    int previous = 0;
    for (const ScenarioLine& line : scenario.lines) {
        Check(line.line > previous && line.line <= lines);
        previous = line.line;
        CheckPrintsBack(line);
    }
    CScenarioTimeline timeline(scenario.lines);
    std::size_t timed = 0;
    for (const ScenarioLine& line : scenario.lines) {
        timed += line.atTick ? 1 : 0;
    }
    // Every timed line comes due exactly once when the clock jumps to the end.
    std::size_t due = 0;
    while (timeline.NextDue(UINT64_MAX) != nullptr) {
        ++due;
    }
    Check(due == timed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    CheckLine(input.substr(0, end));
    CheckScenario(input);
    return 0;
}
