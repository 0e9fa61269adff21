/*
 * Counts the station's traffic as calls report it and turns the counts into text on demand. Calls
 * must come in the order things happened: Command remembers its letter for the Reply that follows,
 * and gaps are differences to the previous command of the same letter. PortBack starts an entry
 * that the next StationOpened completes. Text only reads this state, so it can be called at any
 * point of a run.
 */
#include "output/TrafficSummary.h"

#include <algorithm>

namespace {

// The value below which `percent` of the sorted `values` lie (nearest rank).
template <typename T>
T Percentile(const std::vector<T>& sorted, std::size_t percent) {
    // Adding 99 rounds the rank up: of 20 values the 95th percentile is (1900 + 99) / 100 = 19,
    // the 19th; of 3 values the median is the 2nd. `sorted` must not be empty.
    const std::size_t rank = (sorted.size() * percent + 99) / 100;
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

template <typename T>
std::vector<T> Sorted(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values;
}

std::string Times(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " time" : " times");
}

}  // namespace

void CTrafficSummary::Command(std::string_view letter, When when) {
    auto found = m_letters.find(letter);
    if (found == m_letters.end()) {
        found = m_letters.emplace(std::string(letter), Queries{}).first;
    }
    Queries& queries = found->second;
    ++queries.count;
    // The first command of a letter has no gap, so n commands give n - 1 entries in both lists.
    // Ticks are unsigned: a tick lower than the last would wrap to a huge gap.
    if (queries.last) {
        queries.tickGaps.push_back(when.tick - queries.last->tick);
        queries.msGaps.push_back(when.ms - queries.last->ms);
    }
    queries.last = when;
    m_lastLetter = letter;
}

void CTrafficSummary::StrayBytes(std::uint64_t count) { m_strayBytes += count; }

void CTrafficSummary::Reply(std::optional<std::string_view> lostTo) {
    // A lost reply marks the letter as answered too, since the command did ask for one. A reply
    // before any command finds no letter and is only counted.
    if (const auto found = m_letters.find(m_lastLetter); found != m_letters.end()) {
        found->second.answered = true;
    }
    if (!lostTo) {
        ++m_repliesSent;
        return;
    }
    const auto lost = m_lost.find(*lostTo);
    if (lost == m_lost.end()) {
        m_lost.emplace(std::string(*lostTo), 1);
    } else {
        ++lost->second;
    }
}

void CTrafficSummary::StationOpened(When when) {
    ++m_opens;
    // Only the first open after the latest hang-up is timed; further ones just raise m_opens.
    if (!m_reopenings.empty() && !m_reopenings.back().opened) {
        m_reopenings.back().opened = when;
    }
}

void CTrafficSummary::StationClosed() { ++m_closes; }

void CTrafficSummary::PortBack(When when) { m_reopenings.push_back({when, std::nullopt}); }

std::string CTrafficSummary::Text() const {
    std::uint64_t commands = 0;
    std::string perLetter;
    for (const auto& [letter, queries] : m_letters) {
        commands += queries.count;
        perLetter += (perLetter.empty() ? "" : ", ") + letter + ' ' + std::to_string(queries.count);
    }
    std::string text = "Commands seen: " + std::to_string(commands);
    text += perLetter.empty() ? "\n" : " (" + perLetter + ")\n";
    text += "Bytes that never became a command: " + std::to_string(m_strayBytes) + '\n';

    std::uint64_t lost = 0;
    std::string perFault;
    for (const auto& [fault, count] : m_lost) {
        lost += count;
        perFault += (perFault.empty() ? "" : ", ") + fault + ' ' + std::to_string(count);
    }
    text += "Replies sent: " + std::to_string(m_repliesSent) +
            ", lost to faults: " + std::to_string(lost);
    text += perFault.empty() ? "\n" : " (" + perFault + ")\n";

    text += "Gaps between queries (median, 95th percentile, longest):\n";
    bool anyQuery = false;
    for (const auto& [letter, queries] : m_letters) {
        // Letters that never got a reply count as commands above but have no gaps listed.
        if (!queries.answered) {
            continue;
        }
        anyQuery = true;
        text += "  " + letter + ": ";
        if (queries.tickGaps.empty()) {
            text += "one query, no gap\n";
            continue;
        }
        // Each list is sorted on its own, so the tick and the millisecond figures on one line may
        // come from different gaps.
        const auto ticks = Sorted(queries.tickGaps);
        const auto ms = Sorted(queries.msGaps);
        text += std::to_string(Percentile(ticks, 50)) + ", " +
                std::to_string(Percentile(ticks, 95)) + ", " + std::to_string(ticks.back()) +
                " ticks simulated; " + std::to_string(Percentile(ms, 50)) + ", " +
                std::to_string(Percentile(ms, 95)) + ", " + std::to_string(ms.back()) +
                " ms wall time (" + std::to_string(ticks.size()) +
                (ticks.size() == 1 ? " gap)\n" : " gaps)\n");
    }
    if (!anyQuery) {
        text += "  no query\n";
    }

    text += "Station opened the port " + Times(m_opens) + ", closed it " + Times(m_closes) + '\n';
    for (std::size_t i = 0; i < m_reopenings.size(); ++i) {
        const Reopening& reopening = m_reopenings[i];
        text += "Hang-up " + std::to_string(i + 1) + ": ";
        if (!reopening.opened) {
            text += "the station did not open the port again\n";
            continue;
        }
        // Back at tick 100 and opened at tick 103 gives 3 ticks.
        text += "the station opened the port again " +
                std::to_string(reopening.opened->tick - reopening.back.tick) +
                " ticks simulated (" + std::to_string(reopening.opened->ms - reopening.back.ms) +
                " ms wall time) after it came back\n";
    }
    return text;
}
