#include "control/Expectations.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

using Kind = Expectation::Kind;
using Clock = ExpectDuration::Clock;

// "1.234 s"
std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string SpanText(const ExpectDuration& duration, std::uint64_t span) {
    if (duration.clock == Clock::kWallMs) {
        return Seconds(span);
    }
    return std::to_string(span) + (span == 1 ? " tick" : " ticks");
}

std::string CommandText(char letter, std::optional<std::int32_t> argument) {
    std::string text(1, letter);
    if (argument) {
        text += std::to_string(*argument);
    }
    return text;
}

}  // namespace

CExpectations::CExpectations(IReplyTimer& timer, Settled settled)
    : m_timer(timer), m_settled(std::move(settled)) {}

void CExpectations::Add(const Expectation& expectation, std::string text, CommandSource source,
                        std::uint64_t tick) {
    m_tick = tick;
    const Moment now = Now(tick);
    Watched watched;
    watched.expectation = expectation;
    watched.text = std::move(text);
    watched.source = std::move(source);
    watched.set = now;
    watched.anchor = now;
    m_waiting.push_back(std::move(watched));
    m_nextRunOut = Earlier(m_nextRunOut, RunOut(m_waiting.back()));
    Arm();
}

void CExpectations::CommandTaken(char letter, std::optional<std::int32_t> argument,
                                 std::uint64_t tick) {
    m_tick = tick;
    // Taken at every command: with nothing waiting there is no clock to read.
    if (m_waiting.empty()) {
        return;
    }
    const Moment now = Now(tick);
    SettleRunOut(now);
    for (std::size_t i = 0; i < m_waiting.size();) {
        Watched& watched = m_waiting[i];
        const CommandPattern& pattern = watched.expectation.pattern;
        if (watched.expectation.kind == Kind::kReopen ||
            watched.expectation.kind == Kind::kLineMatches || pattern.letter != letter) {
            ++i;
            continue;
        }
        if (!pattern.Matches(letter, argument)) {
            ++watched.others;
            watched.lastOtherArgument = argument;
            watched.lastOtherAt = now;
            ++i;
            continue;
        }
        ++watched.matches;
        switch (watched.expectation.kind) {
            case Kind::kWithin:
                Settle(i, true, {}, now);
                continue;
            case Kind::kNoneFor:
                Settle(i, false, CommandText(letter, argument) + " came " + Since(watched, now),
                       now);
                continue;
            case Kind::kEvery:
                watched.longestGap =
                    std::max(watched.longestGap, Span(watched.expectation, watched.anchor, now));
                watched.anchor = now;
                break;
            case Kind::kReopen:
            case Kind::kLineMatches:
                break;
        }
        ++i;
    }
    // No alarm to move: matches only push deadlines later, and a settled expectation's alarm
    // finds nothing due and is set again for the next.
}

void CExpectations::Ticked(std::uint64_t tick) {
    m_tick = tick;
    SettleRunOut(Now(tick));
}

void CExpectations::StationOpened(std::uint64_t tick) {
    m_tick = tick;
    const Moment now = Now(tick);
    SettleRunOut(now);
    for (std::size_t i = 0; i < m_waiting.size();) {
        if (m_waiting[i].expectation.kind == Kind::kReopen) {
            Settle(i, true, {}, now);
        } else {
            ++i;
        }
    }
}

void CExpectations::WrongLine(const std::string& station, const std::string& ergometer,
                              std::uint64_t tick) {
    m_tick = tick;
    if (m_waiting.empty()) {
        return;
    }
    const Moment now = Now(tick);
    SettleRunOut(now);
    for (std::size_t i = 0; i < m_waiting.size();) {
        const Watched& watched = m_waiting[i];
        if (watched.expectation.kind != Kind::kLineMatches) {
            ++i;
            continue;
        }
        std::string reason = "the station sent bytes at ";
        reason += station;
        reason += ", the ergometer's line is ";
        reason += ergometer;
        reason += ", ";
        reason += Since(watched, now);
        Settle(i, false, std::move(reason), now);
    }
}

void CExpectations::RunEnded(std::uint64_t tick) {
    m_tick = tick;
    const Moment now = Now(tick);
    SettleRunOut(now);
    while (!m_waiting.empty()) {
        const Watched& watched = m_waiting.front();
        const Kind kind = watched.expectation.kind;
        if (kind == Kind::kWithin || kind == Kind::kReopen) {
            Settle(0, false, "the run ended first, " + Since(watched, now) + Evidence(watched),
                   now);
        } else {
            Settle(0, true, {}, now);
        }
    }
}

ExpectationTally CExpectations::Tally() const { return {m_waiting.size(), m_passed, m_failed}; }

std::uint64_t CExpectations::Span(const Expectation& expectation, Moment from, Moment to) {
    return expectation.duration.clock == Clock::kTicks ? to.tick - from.tick : to.ms - from.ms;
}

CExpectations::Moment CExpectations::Earlier(Moment a, Moment b) {
    return {std::min(a.tick, b.tick), std::min(a.ms, b.ms)};
}

CExpectations::Moment CExpectations::RunOut(const Watched& watched) {
    const ExpectDuration& duration = watched.expectation.duration;
    // Past the largest moment it cannot run out: the other clock never ends it.
    Moment last{kNever, kNever};
    if (watched.expectation.kind == Kind::kLineMatches) {
        return last;
    }
    if (duration.clock == Clock::kTicks) {
        last.tick = watched.anchor.tick + duration.amount;
    } else {
        last.ms = watched.anchor.ms + duration.amount;
    }
    return last;
}

void CExpectations::SettleRunOut(Moment now) {
    // Asked at every command: while none can have run out, the walk over them is skipped. A
    // match only moves a deadline later, so the one kept may be early, never late.
    if (now.tick <= m_nextRunOut.tick && now.ms <= m_nextRunOut.ms) {
        return;
    }
    for (std::size_t i = 0; i < m_waiting.size();) {
        const Watched& watched = m_waiting[i];
        if (watched.expectation.kind == Kind::kLineMatches ||
            Span(watched.expectation, watched.anchor, now) <= watched.expectation.duration.amount) {
            ++i;
            continue;
        }
        const bool passed = watched.expectation.kind == Kind::kNoneFor;
        Settle(i, passed, passed ? std::string() : RunOutReason(watched), now);
    }
    Moment next{kNever, kNever};
    for (const Watched& watched : m_waiting) {
        next = Earlier(next, RunOut(watched));
    }
    m_nextRunOut = next;
}

std::string CExpectations::RunOutReason(const Watched& watched) const {
    const Expectation& expectation = watched.expectation;
    const std::string duration = FormatDuration(expectation.duration);
    switch (expectation.kind) {
        case Kind::kWithin:
            return "nothing matching " + FormatPattern(expectation.pattern) + " came within " +
                   duration + Evidence(watched);
        case Kind::kReopen:
            return "the station did not open the port again within " + duration;
        case Kind::kEvery:
            if (watched.matches == 0) {
                return "no " + FormatPattern(expectation.pattern) + " came within " + duration +
                       " of it being set" + Evidence(watched);
            }
            return "no " + FormatPattern(expectation.pattern) + " for more than " + duration +
                   " after the one " + Since(watched, watched.anchor) + "; " +
                   std::to_string(watched.matches) + " came, the longest gap before was " +
                   SpanText(expectation.duration, watched.longestGap) + Evidence(watched);
        case Kind::kNoneFor:
        case Kind::kLineMatches:
            break;
    }
    return {};
}

std::string CExpectations::Since(const Watched& watched, Moment at) const {
    return "at tick " + std::to_string(at.tick) + ", " + Seconds(at.ms - watched.set.ms) +
           " after it was set";
}

std::string CExpectations::Evidence(const Watched& watched) const {
    if (watched.expectation.kind == Kind::kReopen ||
        watched.expectation.kind == Kind::kLineMatches) {
        return {};
    }
    const std::string letter(1, watched.expectation.pattern.letter);
    if (watched.others == 0) {
        return watched.matches == 0 ? " (no " + letter + " came at all)" : std::string();
    }
    return " (" + std::to_string(watched.others) + " other " + letter + " came, the last " +
           CommandText(watched.expectation.pattern.letter, watched.lastOtherArgument) + " " +
           Since(watched, watched.lastOtherAt) + ")";
}

void CExpectations::Settle(std::size_t index, bool passed, std::string reason, Moment now) {
    Watched watched = std::move(m_waiting[index]);
    m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(index));
    ++(passed ? m_passed : m_failed);
    m_settled(ExpectationOutcome{std::move(watched.text), std::move(watched.source), passed,
                                 std::move(reason), now.ms - watched.set.ms});
}

void CExpectations::Arm() {
    std::optional<std::uint64_t> earliest;
    for (const Watched& watched : m_waiting) {
        if (watched.expectation.duration.clock == Clock::kWallMs) {
            const std::uint64_t due = watched.anchor.ms + watched.expectation.duration.amount + 1;
            earliest = std::min(earliest.value_or(due), due);
        }
    }
    if (!earliest || (m_alarmMs && *m_alarmMs <= *earliest)) {
        return;
    }
    m_alarmMs = earliest;
    const std::uint64_t now = m_timer.NowMs();
    m_timer.RunAfter(static_cast<std::uint32_t>(*earliest > now ? *earliest - now : 0), [this] {
        m_alarmMs.reset();
        SettleRunOut(Now(m_tick));
        Arm();
    });
}
