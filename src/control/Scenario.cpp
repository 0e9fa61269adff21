/*
 * Turns a scenario's text into checked lines and hands the timed ones out by tick. ParseScenario
 * cuts the content at line feeds and ParseLine reads each piece; the first error ends the parse
 * with no lines kept, so a scenario is taken whole or not at all. CScenarioTimeline copies the
 * timed lines, sorts them once and moves an index forward as NextDue is asked.
 */
#include "control/Scenario.h"

#include <algorithm>
#include <limits>
#include <map>

#include "control/Expectations.h"
#include "control/Words.h"

namespace {

constexpr std::string_view kAtForm = "at: expected at T COMMAND (T a tick count, M:SS or H:MM:SS)";

std::string LineError(std::string_view fileName, int line, std::string_view reason) {
    std::string error(fileName);
    error += ':';
    error += std::to_string(line);
    error += ": ";
    error += reason;
    return error;
}

// One line of the file: nothing, the line, or an error (without the file and line).
struct ParsedLine {
    std::optional<ScenarioLine> line;
    std::string error;
};

ParsedLine ParseLine(std::string_view raw, int number) {
    ParsedLine result;
    // Has to stay a view into raw, since the start of a timed command is found by subtracting the
    // two data pointers.
    std::string_view rest = CommandText(raw);
    if (rest.empty()) {
        return result;
    }
    std::optional<std::uint64_t> atTick;
    std::string_view command = raw;
    if (TakeWord(rest) == "at") {
        // A lone "at" has no word left to take and gets no tick; a time with no command after it
        // fails in the next check.
        atTick = rest.empty() ? std::nullopt : ParseSimulatedTime(TakeWord(rest));
        if (!atTick || rest.empty()) {
            result.error = kAtForm;
            return result;
        }
        // The rest of the line as given, with its comment and line end, parses like a whole line.
        command = raw.substr(static_cast<std::size_t>(rest.data() - raw.data()));
    }
    ControlLine parsed = ParseControlLine(command);
    if (!parsed.command) {
        result.error = std::move(parsed.error);
        return result;
    }
    result.line = ScenarioLine{atTick, *parsed.command, std::move(parsed.text), number};
    return result;
}

}  // namespace

ParsedScenario ParseScenario(std::string_view content, std::string_view fileName) {
    ParsedScenario result;
    result.file = fileName;
    int number = 0;
    // Expectations set at the same moment (before the port opens, or at one tick) all wait at
    // once: more than the run takes is a mistake found before the run.
    std::map<std::optional<std::uint64_t>, std::size_t> expectationsAt;
    for (std::size_t begin = 0; begin < content.size();) {
        // Tested before the increment, which would otherwise overflow a signed int.
        if (number == std::numeric_limits<int>::max()) {
            return {{}, LineError(fileName, number, "too many lines"), std::string(fileName)};
        }
        ++number;
        // A last line without a line feed ends at the content's size; begin then passes that size
        // and the loop stops.
        const std::size_t end = std::min(content.find('\n', begin), content.size());
        ParsedLine parsed = ParseLine(content.substr(begin, end - begin), number);
        if (!parsed.error.empty()) {
            return {{}, LineError(fileName, number, parsed.error), std::string(fileName)};
        }
        // Lines without a time share the empty key. Counting comes before comparing, so exactly
        // kMaxWaiting expectations at one moment pass and one more fails.
        if (parsed.line && parsed.line->command.verb == ControlVerb::kExpect &&
            ++expectationsAt[parsed.line->atTick] > CExpectations::kMaxWaiting) {
            return {{},
                    LineError(fileName, number,
                              "more than " + std::to_string(CExpectations::kMaxWaiting) +
                                  " expectations set at once"),
                    std::string(fileName)};
        }
        if (parsed.line) {
            result.lines.push_back(std::move(*parsed.line));
        }
        begin = end + 1;
    }
    return result;
}

CScenarioTimeline::CScenarioTimeline(const std::vector<ScenarioLine>& lines) {
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(m_lines),
                 [](const ScenarioLine& line) { return line.atTick.has_value(); });
    // Stable, so equal ticks keep file order: ticks 5, 3, 5 become 3, the first 5, the second 5.
    std::stable_sort(
        m_lines.begin(), m_lines.end(),
        [](const ScenarioLine& a, const ScenarioLine& b) { return a.atTick < b.atTick; });
}

const ScenarioLine* CScenarioTimeline::NextDue(std::uint64_t tickCount) {
    // The constructor kept only lines with a tick, so atTick can be read without a check.
    if (m_next == m_lines.size() || *m_lines[m_next].atTick > tickCount) {
        return nullptr;
    }
    return &m_lines[m_next++];
}
