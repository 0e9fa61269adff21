/*
 * Counts, per command letter, how often two sides answered alike or differently, and prints the
 * result as text. `Command`, `BikeTime` and `TrevanoTime` all reach their entry through `Of`,
 * which makes it on first use, so they may come in any order. Reply times are kept as counts per
 * distinct time, and `Text` works out the percentiles from these when asked.
 */
#include "output/FidelityTally.h"

#include <algorithm>

#include "engine/framing/RecvText.h"
#include "output/LogEscape.h"
#include "output/ReplyDiff.h"

namespace {

// The time below which `percent` of the `count` times lie (nearest rank).
std::int64_t Percentile(const CFidelityTally::ReplyTimes& times, std::uint64_t count,
                        std::uint64_t percent) {
    // Rounds up without floating point: for 3 replies the median's rank is (150 + 99) / 100 = 2
    // and the 95th percentile's is (285 + 99) / 100 = 3. With two replies at 10 ms and one at 30
    // ms, that gives 10 and 30.
    const std::uint64_t rank = std::max<std::uint64_t>((count * percent + 99) / 100, 1);
    std::uint64_t below = 0;
    for (const auto& [ms, often] : times) {
        below += often;
        if (below >= rank) {
            return ms;
        }
    }
    // `rbegin` needs at least one entry, which `Times` makes sure of by returning early on a count
    // of 0.
    return times.rbegin()->first;
}

std::string Times(const CFidelityTally::ReplyTimes& times) {
    std::uint64_t count = 0;
    for (const auto& entry : times) {
        count += entry.second;
    }
    if (count == 0) {
        return "no reply";
    }
    return std::to_string(Percentile(times, count, 50)) + " ms, " +
           std::to_string(Percentile(times, count, 95)) + " ms";
}

}  // namespace

CFidelityTally::Letter& CFidelityTally::Of(std::string_view letter) {
    // The map's `std::less<>` takes a `string_view` as it is, so a `std::string` is built only for
    // a new letter.
    auto found = m_letters.find(letter);
    if (found == m_letters.end()) {
        found = m_letters.emplace(std::string(letter), Letter{}).first;
    }
    return found->second;
}

void CFidelityTally::Command(std::string_view command, bool bikeAnswered,
                             const std::optional<Difference>& difference) {
    if (command.empty()) {
        return;
    }
    Letter& letter = Of(command.substr(0, 1));
    ++letter.seen;
    letter.answered += bikeAnswered ? 1 : 0;
    // A command that neither side answered counts as seen only, so `alike` and `different` need
    // not add up to `seen`.
    if (!difference) {
        letter.alike += bikeAnswered ? 1 : 0;
        return;
    }
    ++letter.different;
    if (letter.examples.size() < kExamples) {
        std::string example;
        AppendRecvText(example, command);
        example +=
            ": bike " + ReplyText(difference->bike) + ", Trevano " + ReplyText(difference->trevano);
        letter.examples.push_back(EscapeLogLine(example));
    }
}

void CFidelityTally::BikeTime(std::string_view letter, std::int64_t ms) { ++Of(letter).bikeMs[ms]; }

void CFidelityTally::TrevanoTime(std::string_view letter, std::int64_t ms) {
    ++Of(letter).trevanoMs[ms];
}

std::string CFidelityTally::Text() const {
    std::string text =
        "Fidelity to " + m_sides + ", per letter; reply times as median, 95th percentile:\n";
    bool anyCommand = false;
    for (const auto& [name, letter] : m_letters) {
        // A letter can have reply times but no command, as `BikeTime` and `TrevanoTime` make
        // entries too.
        if (letter.seen == 0) {
            continue;
        }
        anyCommand = true;
        text += "  " + name + ": " + std::to_string(letter.seen) + " seen, " +
                std::to_string(letter.answered) + " answered by the bike, " +
                std::to_string(letter.alike) + " alike, " + std::to_string(letter.different) +
                " different; reply time: bike " + Times(letter.bikeMs) + "; Trevano " +
                Times(letter.trevanoMs) + '\n';
        for (const std::string& example : letter.examples) {
            text += "    " + example + '\n';
        }
    }
    if (!anyCommand) {
        text += "  no command\n";
    }
    return text;
}
