#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/FidelityTally.h"

class IClock;
class IOperationLog;

// Whether two replies to `command` have the same form: the identity reply ("I") byte for byte;
// any other the same length with the same bytes where either has no digit and digits where
// either has one, so that values of the rider (heart rate, cadence, pressures) may differ.
bool SameReplyForm(std::string_view command, std::string_view first, std::string_view second);

// A reply escaped as in the log, or "(no reply)".
std::string ReplyText(const std::optional<std::string>& reply);

// Compares, command by command, what a real ergometer answered with what the simulator in shadow
// would have answered, and logs "HH:MM:SS - Diff: <command>: bike <reply>, Trevano <reply>"
// where the form differs or only one of them answered ("(no reply)"). A reply of the ergometer
// belongs to the latest command before it; before the first, nobody asked for it.
class CReplyDiff {
public:
    CReplyDiff(IOperationLog& log, const IClock& clock) : m_log(log), m_clock(clock) {}

    // The station's next command, its bytes as the simulator framed them; the one before is
    // settled.
    void Command(std::string_view bytes);
    // Whether a command came, so that what the ergometer says is a reply.
    bool Asked() const { return m_pending.has_value(); }
    // The simulator's reply to the latest command.
    void Simulated(std::string_view reply);
    // One reply of the ergometer.
    void Device(std::string_view reply);
    // The latest command gets no more replies (the run ends).
    void Settle();
    // From now on each settled command is also told to `tally`.
    void TellTally(CFidelityTally& tally) { m_tally = &tally; }

private:
    struct Pending {
        std::string command;
        std::optional<std::string> simulated;
        bool deviceAnswered = false;
        // The first difference logged for it.
        std::optional<CFidelityTally::Difference> difference;
    };

    void LogDiff(std::string_view command, const std::optional<std::string>& device,
                 const std::optional<std::string>& simulated);
    void Differ(const std::optional<std::string>& device,
                const std::optional<std::string>& simulated);

    IOperationLog& m_log;
    const IClock& m_clock;
    std::optional<Pending> m_pending;
    CFidelityTally* m_tally = nullptr;
};
