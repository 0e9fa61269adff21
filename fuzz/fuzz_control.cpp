// The control language and scenario files against their own rules: every input either parses
// into commands whose canonical text parses back to the same commands, or gives an error (with a
// line number for a scenario) in printable text; never a crash or a hang.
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

void CheckScenario(std::string_view content) {
    const ParsedScenario scenario = ParseScenario(content, "f");
    if (!scenario.error.empty()) {
        Check(scenario.lines.empty() && scenario.error.rfind("f:", 0) == 0);
        return;
    }
    int previous = 0;
    for (const ScenarioLine& line : scenario.lines) {
        Check(line.line > previous);
        previous = line.line;
        const ControlLine again = ParseControlLine(FormatControlCommand(line.command));
        Check(again.command && *again.command == line.command);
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
