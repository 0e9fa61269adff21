#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/CommandSource.h"
#include "control/Expectation.h"
#include "control/LoopTimer.h"
#include "control/PendingAlarm.h"

// How an expectation ended.
struct ExpectationOutcome {
    std::string expectation;  // as given: the words after `expect`
    CommandSource source;
    bool passed = false;
    std::string reason;           // why it failed, with the evidence; empty when it passed
    std::uint64_t elapsedMs = 0;  // wall time from being set to the outcome
};

struct ExpectationTally {
    std::size_t waiting = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    bool operator==(const ExpectationTally&) const = default;
};

// The expectations on what the station does, each judged from the moment it is set, on the tick
// count or on the wall clock of `timer`, and settled as soon as its outcome is known. A duration
// D is inclusive: a command D after the expectation was set still came within D.
class CExpectations {
public:
    using Settled = std::function<void(const ExpectationOutcome&)>;
    // Each waiting expectation is looked at for every command the station sends, and all of
    // them are settled when the run ends: a bound on both.
    static constexpr std::size_t kMaxWaiting = 10000;

    CExpectations(ILoopTimer& timer, Settled settled);

    // Only while fewer than kMaxWaiting wait (Full).
    void Add(const Expectation& expectation, std::string text, CommandSource source,
             std::uint64_t tick);
    bool Full() const { return m_waiting.size() >= kMaxWaiting; }
    // A command taken from the station, with the number the dialect read behind its letter.
    void CommandTaken(char letter, std::optional<std::int32_t> argument, std::uint64_t tick);
    void Ticked(std::uint64_t tick);
    // The station opened the virtual port.
    void StationOpened(std::uint64_t tick);
    // The station closed the virtual port.
    void StationClosed(std::uint64_t tick);
    // The station sent bytes at `station`, other settings than the ergometer's `ergometer`.
    void WrongLine(const std::string& station, const std::string& ergometer, std::uint64_t tick);
    // What still waits is settled: `within`, `reopen` and `every ... for` fail, `no ... for`,
    // `every`, `at least ... apart` and `line matches` pass.
    void RunEnded(std::uint64_t tick);

    ExpectationTally Tally() const;

private:
    struct Moment {
        std::uint64_t tick = 0;
        std::uint64_t ms = 0;
    };
    // A command as remembered for the reasons of expectations set after it: by tick alone, as
    // it is kept whether or not an expectation waits, and the clock is read only when one does.
    struct Taken {
        std::optional<std::int32_t> argument;
        std::uint64_t tick = 0;
    };
    static constexpr std::size_t kRememberedPerLetter = 8;
    // The last commands of one letter, the newest at `(count - 1) % kRememberedPerLetter`.
    struct Remembered {
        std::array<Taken, kRememberedPerLetter> taken;
        std::size_t count = 0;
    };
    struct Watched {
        Expectation expectation;
        std::string text;
        CommandSource source;
        Moment set;
        // From here its duration runs: when it was set, or the last match of an `every`.
        Moment anchor;
        std::size_t matches = 0;
        std::uint64_t longestGap = 0;  // between matches of an `every`, in its duration's unit
        // Commands of the pattern's letter that did not match, and the number behind the last
        // of them (its text is made only for a reason: the station may send thousands a second).
        std::size_t others = 0;
        std::optional<std::int32_t> lastOtherArgument;
        Moment lastOtherAt;
        // The number behind the last match (`at least ... apart`: the one the next is held to).
        std::optional<std::int32_t> lastMatchArgument;
        // Before it was set: whether its letter came, and the last match that came.
        bool letterBefore = false;
        std::optional<Taken> matchBefore;
    };

    Moment Now(std::uint64_t tick) const { return {tick, m_timer.NowMs()}; }
    static constexpr std::uint64_t kNever = UINT64_MAX;
    static Moment Earlier(Moment a, Moment b);
    // The last moment at which `watched` has not run out yet.
    static Moment RunOut(const Watched& watched);
    // How far `to` lies behind `from` in the unit of `duration`.
    static std::uint64_t Span(const ExpectDuration& duration, Moment from, Moment to);
    // Whether the gap since the last match of `watched` is longer than its duration by `now`.
    static bool GapOver(const Watched& watched, Moment now);
    // Whether the span of an `every ... for` has gone by at `now` without a gap over its D.
    static bool SpanDone(const Watched& watched, Moment now);
    // The wall-clock moments at which `watched` may run out, for the alarm.
    template <typename Consider>
    static void WallDeadlines(const Watched& watched, Consider consider);
    void Remember(char letter, std::optional<std::int32_t> argument, std::uint64_t tick);
    void RecallBefore(Watched& watched) const;
    struct Verdict {
        bool passed = false;
        std::string reason;
    };
    struct Judged {
        Watched watched;
        Verdict verdict;
    };
    // Takes out, in one pass and in their order, the waiting expectations that `judge` gives a
    // verdict; the others keep their order.
    template <typename Judge>
    std::vector<Judged> TakeEach(Judge judge);
    // Told only once they are out of the waiting list: a listener may set new ones.
    void Tell(std::vector<Judged> judged, Moment now);
    // Settles every expectation whose duration has run out by `now`.
    void SettleRunOut(Moment now);
    // Sets the timer for the earliest wall-clock deadline, unless it is set for it already.
    void Arm();
    std::string Since(const Watched& watched, Moment at) const;
    std::string Evidence(const Watched& watched) const;
    std::string RunOutReason(const Watched& watched) const;
    std::string Before(const Watched& watched) const;
    std::string PortClosed() const;

    ILoopTimer& m_timer;
    Settled m_settled;
    std::vector<Watched> m_waiting;
    std::size_t m_passed = 0;
    std::size_t m_failed = 0;
    std::uint64_t m_tick = 0;
    CPendingAlarm m_alarm;
    // None runs out up to this moment.
    Moment m_nextRunOut{kNever, kNever};
    // By letter (ASCII; a dialect's letters are).
    std::array<Remembered, 128> m_remembered{};
    // Since when the station has had the port closed; none while it has it open.
    std::optional<std::uint64_t> m_closedSinceTick;
};
