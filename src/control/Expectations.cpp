/*
 * Holds the expectations that still wait and settles them as commands, ticks, port events and the
 * wall clock come in. A moment is a pair of tick and milliseconds, and each duration is measured
 * on its own clock. An event that can judge first settles what has run out by then, so a late
 * command cannot rescue an expectation. Settled entries leave the waiting list before the owner's
 * callback hears of them. Ticks drive the simulated deadlines, and an alarm drives the wall-clock
 * ones, which can pass without any event.
 */
#include "control/Expectations.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

using Kind = Expectation::Kind;
using Clock = ExpectDuration::Clock;

// "1.234 s wall time"
std::string WallSeconds(std::uint64_t ms) {
    // The longest text needs 34 bytes: 17 digits of seconds, the point, 3 digits, the 12
    // characters of the unit and the terminator. The padding keeps 5 ms readable as "0.005".
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%03llu s wall time",
                  static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string TickCount(std::uint64_t ticks) {
    return std::to_string(ticks) + (ticks == 1 ? " tick" : " ticks");
}

std::string SpanText(const ExpectDuration& duration, std::uint64_t span) {
    // `span` must have been measured on the clock of `duration`, as Span does; the number alone
    // does not tell ticks from milliseconds.
    return duration.clock == Clock::kWallMs ? WallSeconds(span) : TickCount(span);
}

std::string CommandText(char letter, std::optional<std::int32_t> argument) {
    std::string text(1, letter);
    if (argument) {
        text += std::to_string(*argument);
    }
    return text;
}

// Kinds that wait for the station to send a match.
bool WaitsForMatch(Kind kind) { return kind == Kind::kWithin || kind == Kind::kEvery; }

// Kinds whose D runs out: not the least gap of `apart`, and `line matches` has none.
bool HasDeadline(Kind kind) { return kind != Kind::kApart && kind != Kind::kLineMatches; }

// Kinds that judge the station's commands.
bool JudgesCommands(Kind kind) { return kind != Kind::kReopen && kind != Kind::kLineMatches; }

}  // namespace

// The alarm fires without a tick of its own, so it judges with the last tick that was reported. It
// then arms again, because other wall-clock deadlines may still be waiting.
CExpectations::CExpectations(ILoopTimer& timer, Settled settled)
    : m_timer(timer), m_settled(std::move(settled)), m_alarm(timer, [this] {
          SettleRunOut(Now(m_tick));
          Arm();
      }) {}

// Takes out the entries for which `judge` gives a verdict and closes the gaps in one pass, keeping
// the order of the rest. The judge gets the stored entry itself, so it may update its counters. No
// callback runs during the walk, which keeps the iterators valid.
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
    // What lies behind `kept` has been moved from and is no longer needed.
    m_waiting.erase(kept, m_waiting.end());
    return taken;
}

void CExpectations::Tell(std::vector<Judged> judged, Moment now) {
    for (Judged& one : judged) {
        // Counted before the callback, so that a tally asked for from inside it includes this
        // outcome. The rest of the batch has already left the waiting list but is not yet counted.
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
    // `set` stays as the start for spans and reasons, while `anchor` moves on with each match of
    // an `every` or `apart`.
    watched.set = now;
    watched.anchor = now;
    // Earlier commands only enrich the reason of a failure; they do not fulfil the new expectation
    // or count as its first match.
    RecallBefore(watched);
    m_waiting.push_back(std::move(watched));
    const Watched& added = m_waiting.back();
    // Lowers the shared bound, or SettleRunOut could skip the new entry until an older one was
    // due.
    m_nextRunOut = Earlier(m_nextRunOut, RunOut(added));
    // An expectation that counts in ticks alone arms nothing; Ticked settles it.
    WallDeadlines(added, [this](std::uint64_t dueMs) { m_alarm.ArmAt(dueMs); });
}

void CExpectations::Remember(char letter, std::optional<std::int32_t> argument,
                             std::uint64_t tick) {
    // The cast keeps a negative char from turning into a huge index; letters beyond the table are
    // not remembered.
    const auto index = static_cast<unsigned char>(letter);
    if (index >= m_remembered.size()) {
        return;
    }
    Remembered& remembered = m_remembered[index];
    // The entries form a ring: `count` is the total ever taken, and its remainder is the next
    // slot, so the newest command overwrites the oldest once the ring is full.
    remembered.taken[remembered.count % kRememberedPerLetter] = Taken{argument, tick};
    ++remembered.count;
}

void CExpectations::RecallBefore(Watched& watched) const {
    const CommandPattern& pattern = watched.expectation.pattern;
    const auto index = static_cast<unsigned char>(pattern.letter);
    if (!JudgesCommands(watched.expectation.kind) || index >= m_remembered.size()) {
        return;
    }
    const Remembered& remembered = m_remembered[index];
    // Stays true even if no remembered command matches, which lets Evidence tell "none since it
    // was set" from "none at all".
    watched.letterBefore = remembered.count > 0;
    const std::size_t kept = std::min(remembered.count, kRememberedPerLetter);
    // Goes from the newest entry (back = 1) to the oldest one kept and stops at the first match,
    // so the reason names the latest one. A match already overwritten is not found.
    for (std::size_t back = 1; back <= kept; ++back) {
        const Taken& taken = remembered.taken[(remembered.count - back) % kRememberedPerLetter];
        if (pattern.Matches(pattern.letter, taken.argument)) {
            watched.matchBefore = taken;
            return;
        }
    }
}

void CExpectations::CommandTaken(char letter, std::optional<std::int32_t> argument,
                                 std::uint64_t tick) {
    m_tick = tick;
    // Must happen even with nothing waiting, since an expectation added later looks back at these
    // commands.
    Remember(letter, argument, tick);
    // Taken at every command: with nothing waiting there is no clock to read.
    if (m_waiting.empty()) {
        return;
    }
    const Moment now = Now(tick);
    // With `within 10` set at tick 5, a match at tick 15 still passes, but at tick 16 the
    // expectation fails here before the command is judged.
    SettleRunOut(now);
    Tell(TakeEach([&](Watched& watched) -> std::optional<Verdict> {
             const CommandPattern& pattern = watched.expectation.pattern;
             if (!JudgesCommands(watched.expectation.kind) || pattern.letter != letter) {
                 return std::nullopt;
             }
             if (!pattern.Matches(letter, argument)) {
                 // The right letter with the wrong number is kept as evidence only. The anchor
                 // stays, so such a command does not restart the wait of an `every`.
                 ++watched.others;
                 watched.lastOtherArgument = argument;
                 watched.lastOtherAt = now;
                 return std::nullopt;
             }
             const ExpectDuration& duration = watched.expectation.duration;
             // Measured before the anchor moves: from the previous match, or from the setting when
             // there is none.
             const std::uint64_t gap = Span(duration, watched.anchor, now);
             switch (watched.expectation.kind) {
                 case Kind::kWithin:
                     return Verdict{true, {}};
                 case Kind::kNoneFor:
                     return Verdict{false,
                                    CommandText(letter, argument) + " came " + Since(watched, now)};
                 case Kind::kEvery:
                     // The first gap counts too, so the wait from the setting to the first match
                     // can be the longest.
                     watched.longestGap = std::max(watched.longestGap, gap);
                     break;
                 case Kind::kApart:
                     // The first match has none before it to be too close to. A gap equal to D is
                     // enough: with D = 10 and a match at tick 20, the next may come at 30, while
                     // 29 fails.
                     if (watched.matches > 0 && gap < duration.amount) {
                         return Verdict{
                             false, CommandText(letter, argument) + " came " + Since(watched, now) +
                                        ", " + SpanText(duration, gap) + " after the " +
                                        CommandText(letter, watched.lastMatchArgument) +
                                        " before it, closer than " + WrittenDuration(duration)};
                     }
                     break;
                 case Kind::kReopen:
                 case Kind::kLineMatches:
                     break;
             }
             // Only `every` and `apart` get here, as the other kinds have returned or were
             // filtered out. Both measure their next gap from this match.
             ++watched.matches;
             watched.anchor = now;
             watched.lastMatchArgument = argument;
             return std::nullopt;
         }),
         now);
    // No alarm to move: matches only push deadlines later, and a settled expectation's alarm
    // finds nothing due and is set again for the next.
}

void CExpectations::Ticked(std::uint64_t tick) {
    m_tick = tick;
    // Looks at both clocks, so a wall-clock deadline that has passed may be settled here before
    // the alarm gets to it.
    SettleRunOut(Now(tick));
}

void CExpectations::StationOpened(std::uint64_t tick) {
    m_tick = tick;
    m_closedSinceTick.reset();
    const Moment now = Now(tick);
    // Comes before the passing below, so an opening after the deadline leaves the `reopen` failed.
    SettleRunOut(now);
    Tell(TakeEach([](const Watched& watched) -> std::optional<Verdict> {
             // One opening fulfils all the `reopen` expectations that wait at this moment.
             if (watched.expectation.kind == Kind::kReopen) {
                 return Verdict{true, {}};
             }
             return std::nullopt;
         }),
         now);
}

void CExpectations::StationClosed(std::uint64_t tick) {
    m_tick = tick;
    // Closing judges nothing, and a `reopen` counts from when it was set, not from here. The tick
    // is kept for the reasons of later failures.
    m_closedSinceTick = tick;
}

void CExpectations::WrongLine(const std::string& station, const std::string& ergometer,
                              std::uint64_t tick) {
    m_tick = tick;
    if (m_waiting.empty()) {
        return;
    }
    const Moment now = Now(tick);
    SettleRunOut(now);
    Tell(TakeEach([&](const Watched& watched) -> std::optional<Verdict> {
             // The first wrong setting fails the expectation and removes it, so later ones add no
             // further outcome. It can pass only at the end of the run.
             if (watched.expectation.kind != Kind::kLineMatches) {
                 return std::nullopt;
             }
             std::string reason = "the station sent bytes at ";
             reason += station;
             reason += ", the ergometer's line is ";
             reason += ergometer;
             reason += ", ";
             reason += Since(watched, now);
             return Verdict{false, std::move(reason)};
         }),
         now);
}

void CExpectations::RunEnded(std::uint64_t tick) {
    m_tick = tick;
    const Moment now = Now(tick);
    SettleRunOut(now);
    Tell(TakeEach([&](const Watched& watched) -> std::optional<Verdict> {
             const Expectation& expectation = watched.expectation;
             const std::string ended = "the run ended first, " + Since(watched, now);
             // These two waited for something that has not come, so the end of the run fails them.
             if (expectation.kind == Kind::kWithin || expectation.kind == Kind::kReopen) {
                 return Verdict{false, ended + Evidence(watched)};
             }
             // An `every ... for T` has to last its full T, even if no gap was too long so far.
             if (expectation.span) {
                 return Verdict{false, ended + ", before its " +
                                           WrittenDuration(*expectation.span) + " had gone by"};
             }
             // Nothing has gone against the others up to now, so they pass; a `no station P for D`
             // does so even when its D is not over.
             return Verdict{true, {}};
         }),
         now);
}

ExpectationTally CExpectations::Tally() const { return {m_waiting.size(), m_passed, m_failed}; }

std::uint64_t CExpectations::Span(const ExpectDuration& duration, Moment from, Moment to) {
    // The values are unsigned, so `from` must not be later than `to` on the clock in use.
    return duration.clock == Clock::kTicks ? to.tick - from.tick : to.ms - from.ms;
}

bool CExpectations::GapOver(const Watched& watched, Moment now) {
    const ExpectDuration& duration = watched.expectation.duration;
    // D itself is still in time: anchored at tick 5 with D = 10, the gap is not over at 15 but is
    // at 16.
    return HasDeadline(watched.expectation.kind) &&
           Span(duration, watched.anchor, now) > duration.amount;
}

bool CExpectations::SpanDone(const Watched& watched, Moment now) {
    const std::optional<ExpectDuration>& span = watched.expectation.span;
    if (!span || Span(*span, watched.set, now) <= span->amount) {
        return false;
    }
    if (!GapOver(watched, now)) {
        return true;
    }
    // Both are over by now: it passed if the last gap had not grown over D when the span ended,
    // which only two spans on one clock can tell.
    const ExpectDuration& duration = watched.expectation.duration;
    if (duration.clock != span->clock) {
        // On different clocks the order of the two ends is unknown. The answer is no, and
        // SettleRunOut then fails the expectation for its gap.
        return false;
    }
    // Only the field of the shared clock is read. For `every 10 for 60` set at tick 0 and judged
    // at 70, a last match at 55 leaves 5 at tick 60 and passes; one at 45 leaves 15 and fails.
    const Moment spanEnd{watched.set.tick + span->amount, watched.set.ms + span->amount};
    return Span(duration, watched.anchor, spanEnd) <= duration.amount;
}

CExpectations::Moment CExpectations::Earlier(Moment a, Moment b) {
    // Each clock is taken by itself, so the result may join the tick of one with the milliseconds
    // of the other. It is a bound for each clock, not a moment that occurs.
    return {std::min(a.tick, b.tick), std::min(a.ms, b.ms)};
}

CExpectations::Moment CExpectations::RunOut(const Watched& watched) {
    const Expectation& expectation = watched.expectation;
    // Past the largest moment it cannot run out: the other clock never ends it.
    Moment last{kNever, kNever};
    // Gives the last moment still in time, not the first one too late, which is why SettleRunOut
    // compares with <=. `within 10` set at tick 5 gives 15.
    const auto until = [&last](const ExpectDuration& duration, Moment from) {
        if (duration.clock == Clock::kTicks) {
            last.tick = std::min(last.tick, from.tick + duration.amount);
        } else {
            last.ms = std::min(last.ms, from.ms + duration.amount);
        }
    };
    if (HasDeadline(expectation.kind)) {
        until(expectation.duration, watched.anchor);
    }
    if (expectation.span) {
        until(*expectation.span, watched.set);
    }
    return last;
}

void CExpectations::SettleRunOut(Moment now) {
    // Asked at every command: while none can have run out, the walk over them is skipped. A
    // match only moves a deadline later, so the one kept may be early, never late.
    if (now.tick <= m_nextRunOut.tick && now.ms <= m_nextRunOut.ms) {
        return;
    }
    // Built anew from the entries that stay, so deadlines of settled ones, and those that matches
    // have moved, no longer hold the bound too early.
    Moment next{kNever, kNever};
    std::vector<Judged> runOut = TakeEach([&](const Watched& watched) -> std::optional<Verdict> {
        // Asked before the gap, because an `every ... for T` can have fulfilled its span although
        // its gap has also run out by now.
        if (SpanDone(watched, now)) {
            return Verdict{true, {}};
        }
        if (!GapOver(watched, now)) {
            next = Earlier(next, RunOut(watched));
            return std::nullopt;
        }
        // For `no station` running out is the success: no match came in D. For the other kinds
        // with a deadline it is the failure.
        const bool passed = watched.expectation.kind == Kind::kNoneFor;
        return Verdict{passed, passed ? std::string() : RunOutReason(watched)};
    });
    // Stored before the callbacks run: an expectation added from one lowers this bound, and a
    // later assignment would overwrite that.
    m_nextRunOut = next;
    Tell(std::move(runOut), now);
}

std::string CExpectations::RunOutReason(const Watched& watched) const {
    const Expectation& expectation = watched.expectation;
    const std::string pattern = FormatPattern(expectation.pattern);
    const std::string duration = WrittenDuration(expectation.duration);
    switch (expectation.kind) {
        case Kind::kWithin:
            return "nothing matching " + pattern + " came within " + duration + Evidence(watched) +
                   PortClosed();
        case Kind::kReopen:
            return "the station did not open the port again within " + duration;
        case Kind::kEvery:
            // Without a match the anchor is still the moment of setting, so the text counts from
            // there; otherwise it counts from the last match.
            if (watched.matches == 0) {
                return "no " + pattern + " came within " + duration + " of it being set" +
                       Evidence(watched) + PortClosed();
            }
            return "no " + pattern + " for more than " + duration + " after the one " +
                   Since(watched, watched.anchor) + "; " + std::to_string(watched.matches) +
                   " came, the longest gap before was " +
                   SpanText(expectation.duration, watched.longestGap) + Evidence(watched) +
                   PortClosed();
        // `no station` passes when it runs out and needs no reason; the other two have no
        // deadline.
        case Kind::kNoneFor:
        case Kind::kApart:
        case Kind::kLineMatches:
            break;
    }
    return {};
}

std::string CExpectations::Since(const Watched& watched, Moment at) const {
    // The tick is the run's own count, while the wall time is relative to the setting; `at` must
    // not be earlier than that.
    return "at tick " + std::to_string(at.tick) + ", " + WallSeconds(at.ms - watched.set.ms) +
           " after it was set";
}

std::string CExpectations::Evidence(const Watched& watched) const {
    if (!JudgesCommands(watched.expectation.kind)) {
        return {};
    }
    const std::string letter(1, watched.expectation.pattern.letter);
    if (watched.others == 0) {
        // Matches came and nothing else did, so there is no evidence to add: Before is empty too
        // once there is a match.
        if (watched.matches > 0) {
            return Before(watched);
        }
        return (watched.letterBefore ? "; no " + letter + " came after it was set"
                                     : "; no " + letter + " came at all") +
               Before(watched);
    }
    // Reads, for example, "; 2 other W came, the last W50 at tick 40, 3.000 s wall time after it
    // was set".
    return "; " + std::to_string(watched.others) + " other " + letter + " came, the last " +
           CommandText(watched.expectation.pattern.letter, watched.lastOtherArgument) + " " +
           Since(watched, watched.lastOtherAt) + Before(watched);
}

std::string CExpectations::Before(const Watched& watched) const {
    // An earlier match explains a failure only where one was awaited and none came since; it hints
    // that the expectation was set too late.
    if (!watched.matchBefore || !WaitsForMatch(watched.expectation.kind) || watched.matches > 0) {
        return {};
    }
    const std::string command =
        CommandText(watched.expectation.pattern.letter, watched.matchBefore->argument);
    const std::uint64_t ticks = watched.set.tick - watched.matchBefore->tick;
    // A command can come in the very tick of the setting, where "0 ticks before" would say little.
    if (ticks == 0) {
        return "; the last " + command + " came in the tick this was set, before it";
    }
    return "; the last " + command + " came " + TickCount(ticks) + " before this was set";
}

std::string CExpectations::PortClosed() const {
    if (!m_closedSinceTick) {
        return {};
    }
    return "; the station has had the port closed since tick " + std::to_string(*m_closedSinceTick);
}

template <typename Consider>
void CExpectations::WallDeadlines(const Watched& watched, Consider consider) {
    const Expectation& expectation = watched.expectation;
    if (HasDeadline(expectation.kind) && expectation.duration.clock == Clock::kWallMs) {
        // One millisecond past D, because a gap equal to D is not yet over. For 500 ms anchored at
        // 1000, an alarm at 1500 would settle nothing; at 1501 it does.
        consider(watched.anchor.ms + expectation.duration.amount + 1);
    }
    if (expectation.span && expectation.span->clock == Clock::kWallMs) {
        consider(watched.set.ms + expectation.span->amount + 1);
    }
}

void CExpectations::Arm() {
    std::optional<std::uint64_t> earliest;
    for (const Watched& watched : m_waiting) {
        WallDeadlines(watched, [&earliest](std::uint64_t due) {
            // The first deadline is compared with itself and so becomes the start value of the
            // minimum.
            earliest = std::min(earliest.value_or(due), due);
        });
    }
    // With no wall-clock deadline left the alarm stays unset until Add brings a new one.
    if (earliest) {
        m_alarm.ArmAt(*earliest);
    }
}
