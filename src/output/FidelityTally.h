#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a real ergometer's replies compare with Trevano's in its place, per command letter, for the
// end of a run: commands seen, answered by the bike, answered alike in form, answered
// differently (the first few, as Diff lines show them), and both sides' reply times.
class CFidelityTally {
public:
    // The first replies of both sides to one command where they differ; no value: no reply.
    struct Difference {
        std::optional<std::string> bike;
        std::optional<std::string> trevano;
    };

    // Each reply time in ms and how often it came: as large as the distinct times, however long
    // the run, so a tap may run for days.
    using ReplyTimes = std::map<std::int64_t, std::uint64_t>;

    // Differences shown per letter.
    static constexpr std::size_t kExamples = 3;

    // `sides` names the bike and who answers for Trevano, for the heading.
    explicit CFidelityTally(std::string sides) : m_sides(std::move(sides)) {}

    // One command, its bytes as received, once its replies are in: whether the bike
    // answered it, and how the two sides differed, if they did. Alike: the bike answered and
    // nothing differed.
    void Command(std::string_view command, bool bikeAnswered,
                 const std::optional<Difference>& difference);
    // Milliseconds from a command of `letter` to its first reply, of each side.
    void BikeTime(std::string_view letter, std::int64_t ms);
    void TrevanoTime(std::string_view letter, std::int64_t ms);

    std::string Text() const;

private:
    struct Letter {
        std::uint64_t seen = 0;
        std::uint64_t answered = 0;
        std::uint64_t alike = 0;
        std::uint64_t different = 0;
        std::vector<std::string> examples;
        ReplyTimes bikeMs;
        ReplyTimes trevanoMs;
    };

    Letter& Of(std::string_view letter);

    std::string m_sides;
    std::map<std::string, Letter, std::less<>> m_letters;
};
