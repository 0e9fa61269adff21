#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlCommand.h"

// A scenario file holds lines of the control language, each optionally starting with `at T`.
// T is a tick count (`at 30 hr 130`) or simulated time at one tick a second: M:SS (`at 1:30` is
// tick 90) or H:MM:SS (`at 1:00:00` is tick 3600); the first field takes any number of digits,
// the others exactly two, 00 to 59.
// - Lines without `at` run before the port opens, in file order.
// - A timed line runs right after the tick that brings the tick count to T; lines due at the same
//   tick run in file order, whatever order the file gives the times in. `at 0` runs once the port
//   is open, before the first tick.
// - A timed `step N` runs its N ticks and nothing more: the lines its ticks make due run after it,
//   by time and then in file order, before the clock's next tick. However many lines are due and
//   however many ticks their steps run, each line runs once.
// - Every command of the language may appear: `quit` ends the run, the ticks of `step` count like
//   any other, and `status`, though pointless there, does no harm.
struct ScenarioLine {
    std::optional<std::uint64_t> atTick;  // none: runs before the port opens
    ControlCommand command;
    std::string text;  // the command as given, without the at-part
    int line = 0;      // 1 for the first line of the file
    bool operator==(const ScenarioLine&) const = default;
};

struct ParsedScenario {
    std::vector<ScenarioLine> lines;  // in file order; empty when there is an error
    std::string error;                // "FILE:LINE: reason" for the first bad line, or empty
    std::string file;                 // FILE, for the lines' source
};

// `content` is the whole file, lines ending with LF or CR LF; `fileName` is FILE in the error.
ParsedScenario ParseScenario(std::string_view content, std::string_view fileName);

// The timed lines of a scenario, handed out one at a time as the tick count reaches them: by time,
// lines of the same time in file order, each line once. Asking costs the same however long the
// scenario is.
class CScenarioTimeline {
public:
    // Keeps the timed lines; the others are the caller's to run before the port opens.
    explicit CScenarioTimeline(const std::vector<ScenarioLine>& lines);

    // The next line due once the tick count is `tickCount`, or null when none is due. Ask until
    // null after every tick with the new count, and with 0 once the port is open. A line stays
    // valid as long as the timeline.
    const ScenarioLine* NextDue(std::uint64_t tickCount);

private:
    std::vector<ScenarioLine> m_lines;  // by time, then file order
    std::size_t m_next = 0;
};
