#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The station's traffic over a run, told by plain calls as it happens, and written as readable
// text at the end: commands per letter, bytes that never became a command, replies sent and lost
// to faults, the gaps between the queries of each letter, the station's opens and closes of the
// port, and how long it took to open the port again after each hang-up.
class CTrafficSummary {
public:
    // When something happened: the tick count (simulated seconds) and monotonic milliseconds.
    struct When {
        std::uint64_t tick = 0;
        std::int64_t ms = 0;
    };

    // A command with its letter (as the log shows it).
    void Command(std::string_view letter, When when);
    // Received bytes that were no command (garbage, a command cut off, noise in the line).
    void StrayBytes(std::uint64_t count);
    // A reply to the last command; `lostTo` names the fault that kept it from the line, if any.
    // The letter of a command that is answered counts as a query.
    void Reply(std::optional<std::string_view> lostTo);
    void StationOpened(When when);
    void StationClosed();
    // The port came back after a hang-up.
    void PortBack(When when);

    std::string Text() const;

private:
    struct Queries {
        bool answered = false;
        std::uint64_t count = 0;
        std::optional<When> last;
        std::vector<std::uint64_t> tickGaps;
        std::vector<std::int64_t> msGaps;
    };

    std::map<std::string, Queries, std::less<>> m_letters;
    std::string m_lastLetter;
    std::uint64_t m_strayBytes = 0;
    std::uint64_t m_repliesSent = 0;
    std::map<std::string, std::uint64_t, std::less<>> m_lost;
    std::uint64_t m_opens = 0;
    std::uint64_t m_closes = 0;
    // Each hang-up's end, and the station's first open after it, when there was one.
    struct Reopening {
        When back;
        std::optional<When> opened;
    };
    std::vector<Reopening> m_reopenings;
};
