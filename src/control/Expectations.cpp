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

template <typename Judge>
std::vector<CExpectations::Judged> CExpectations::TakeEach(Judge judge) {
    std::vector<Judged> taken;
    auto kept = m_waiting.begin();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (std::optional<Verdict> verdict = judge(*it)) {
            taken.push_back({std::move(*it), std::move(*verdict)});
        } else {
            if (kept != it) {
                *kept = std::move(*it);
            }
            ++kept;
        }
    }
    m_waiting.erase(kept, m_waiting.end());
    return taken;
}

void CExpectations::Tell(std::vector<Judged> judged, Moment now) {
    for (Judged& one : judged) {
        ++(one.verdict.passed ? m_passed : m_failed);
        m_settled(ExpectationOutcome{std::move(one.watched.text), std::move(one.watched.source),
                                     one.verdict.passed, std::move(one.verdict.reason),
                                     now.ms - one.watched.set.ms});
    }
}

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
    const Watched& added = m_waiting.back();
    m_nextRunOut = Earlier(m_nextRunOut, RunOut(added));
    if (added.expectation.duration.clock == Clock::kWallMs) {
        ArmAt(added.anchor.ms + added.expectation.duration.amount + 1);
    }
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
    Tell(TakeEach([&](Watched& watched) -> std::optional<Verdict> {
             const CommandPattern& pattern = watched.expectation.pattern;
             if (watched.expectation.kind == Kind::kReopen || pattern.letter != letter) {
                 return std::nullopt;
             }
             if (!pattern.Matches(letter, argument)) {
                 ++watched.others;
                 watched.lastOtherArgument = argument;
                 watched.lastOtherAt = now;
                 return std::nullopt;
             }
             ++watched.matches;
             switch (watched.expectation.kind) {
                 case Kind::kWithin:
                     return Verdict{true, {}};
                 case Kind::kNoneFor:
                     return Verdict{false,
                                    CommandText(letter, argument) + " came " + Since(watched, now)};
                 case Kind::kEvery:
                     watched.longestGap = std::max(watched.longestGap,
                                                   Span(watched.expectation, watched.anchor, now));
                     watched.anchor = now;
                     break;
                 case Kind::kReopen:
                     break;
             }
             return std::nullopt;
         }),
         now);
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
    Tell(TakeEach([](const Watched& watched) -> std::optional<Verdict> {
             if (watched.expectation.kind == Kind::kReopen) {
                 return Verdict{true, {}};
             }
             return std::nullopt;
         }),
         now);
}

void CExpectations::RunEnded(std::uint64_t tick) {
    m_tick = tick;
    const Moment now = Now(tick);
    SettleRunOut(now);
    Tell(TakeEach([&](const Watched& watched) -> std::optional<Verdict> {
             const Kind kind = watched.expectation.kind;
             if (kind == Kind::kWithin || kind == Kind::kReopen) {
                 return Verdict{false,
                                "the run ended first, " + Since(watched, now) + Evidence(watched)};
             }
             return Verdict{true, {}};
         }),
         now);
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
    Moment next{kNever, kNever};
    std::vector<Judged> runOut = TakeEach([&](const Watched& watched) -> std::optional<Verdict> {
        if (Span(watched.expectation, watched.anchor, now) <= watched.expectation.duration.amount) {
            next = Earlier(next, RunOut(watched));
            return std::nullopt;
        }
        const bool passed = watched.expectation.kind == Kind::kNoneFor;
        return Verdict{passed, passed ? std::string() : RunOutReason(watched)};
    });
    m_nextRunOut = next;
    Tell(std::move(runOut), now);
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
            break;
    }
    return {};
}

std::string CExpectations::Since(const Watched& watched, Moment at) const {
    return "at tick " + std::to_string(at.tick) + ", " + Seconds(at.ms - watched.set.ms) +
           " after it was set";
}

std::string CExpectations::Evidence(const Watched& watched) const {
    if (watched.expectation.kind == Kind::kReopen) {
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

void CExpectations::Arm() {
    std::optional<std::uint64_t> earliest;
    for (const Watched& watched : m_waiting) {
        if (watched.expectation.duration.clock == Clock::kWallMs) {
            const std::uint64_t due = watched.anchor.ms + watched.expectation.duration.amount + 1;
            earliest = std::min(earliest.value_or(due), due);
        }
    }
    if (earliest) {
        ArmAt(*earliest);
    }
}

void CExpectations::ArmAt(std::uint64_t dueMs) {
    if (m_alarmMs && *m_alarmMs <= dueMs) {
        return;
    }
    m_alarmMs = dueMs;
    const std::uint64_t now = m_timer.NowMs();
    m_timer.RunAfter(static_cast<std::uint32_t>(dueMs > now ? dueMs - now : 0), [this] {
        m_alarmMs.reset();
        SettleRunOut(Now(m_tick));
        Arm();
    });
}
