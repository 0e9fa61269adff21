/*
 * Turns the words after `expect` into an Expectation and formats one back into canonical words.
 * The leading words choose the kind, and the remaining view is handed to a tail parser that takes
 * words off its front until nothing may be left over. Patterns and durations have their own
 * parsers, which also work alone. A parser returns either a value or the error text for the person
 * who wrote the line. The parsed pattern later decides, through Matches, whether a command of the
 * station fits. Nothing here keeps state between calls.
 */
#include "control/Expectation.h"

#include <array>
#include <limits>

#include "control/Words.h"
#include "engine/framing/CommandAlphabet.h"

namespace {

using Condition = CommandPattern::Condition;

// Conditions are compared with a 32-bit argument, so a larger number could not be told apart by
// any command.
constexpr std::uint64_t kConditionMax = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kMsPerSecond = 1000;

// These words serve the parsers alone. FormatExpectation and ExpectForm spell the same words in
// their own literals, so a changed word must be changed there too, or formatted text no longer
// parses.
constexpr std::string_view kStationWord = "station";
constexpr std::string_view kNoWord = "no";
constexpr std::string_view kReopenWord = "reopen";
constexpr std::string_view kWithinWord = "within";
constexpr std::string_view kForWord = "for";
constexpr std::string_view kEveryWord = "every";
constexpr std::string_view kLineWord = "line";
constexpr std::string_view kMatchesWord = "matches";
constexpr std::string_view kAtWord = "at";
constexpr std::string_view kLeastWord = "least";
constexpr std::string_view kApartWord = "apart";

// A condition written with a leading mark. A plain number and a range have none, so ParseCondition
// handles them after the table.
struct ConditionMark {
    std::string_view mark;
    Condition condition;
};
// Longer marks first, so that "<=" is not read as "<" and a number starting with "=".
constexpr std::array kConditionMarks{
    ConditionMark{"<=", Condition::kAtMost},
    ConditionMark{">=", Condition::kAtLeast},
    ConditionMark{"<", Condition::kBelow},
    ConditionMark{">", Condition::kAbove},
};

// Every letter of either dialect, so that a typo is caught whatever the model.
std::string KnownLetters() {
    // A letter found in both alphabets is kept once, at its first place; the error message lists
    // the letters in this order.
    std::string letters;
    for (const std::string_view alphabet : {kP10Commands, kP3Commands}) {
        for (const char letter : alphabet) {
            if (letters.find(letter) == std::string::npos) {
                letters += letter;
            }
        }
    }
    return letters;
}

std::string LetterList() {
    std::string list;
    for (const char letter : KnownLetters()) {
        list += list.empty() ? "" : " ";
        list += letter;
    }
    return list;
}

// The result is signed 64-bit, the type of `low` and `high`, so that Matches compares without
// mixing signed and unsigned values.
std::optional<std::int64_t> ConditionNumber(std::string_view word) {
    const auto value = ParseDecimal(word, kConditionMax);
    return value ? std::optional<std::int64_t>(static_cast<std::int64_t>(*value)) : std::nullopt;
}

std::string ConditionError(std::string_view word) {
    return "bad condition " + QuoteWord(word) + " (expected N, <N, <=N, >N, >=N or N-M)";
}

// What follows the letter: nothing, or one condition.
ParsedPattern ParseCondition(char letter, std::string_view text) {
    // The condition starts as kAny, so a letter with nothing behind it is already a complete
    // pattern.
    CommandPattern pattern{.letter = letter};
    if (text.empty()) {
        return {pattern, {}};
    }
    for (const ConditionMark& mark : kConditionMarks) {
        if (text.starts_with(mark.mark)) {
            // The number behind the mark goes into `low` whatever the mark is: "<=50" gives
            // kAtMost with low 50. A bad number ends the parse here, without trying the other
            // marks or a range.
            const auto number = ConditionNumber(text.substr(mark.mark.size()));
            if (!number) {
                return {std::nullopt, ConditionError(text)};
            }
            pattern.condition = mark.condition;
            pattern.low = *number;
            return {pattern, {}};
        }
    }
    // Without a dash the position is npos and substr(0, npos) is the whole text, so one call reads
    // both a plain N and the lower end of a range.
    const std::size_t dash = text.find('-');
    const auto low = ConditionNumber(text.substr(0, dash));
    if (!low) {
        return {std::nullopt, ConditionError(text)};
    }
    pattern.low = *low;
    if (dash == std::string_view::npos) {
        pattern.condition = Condition::kEqual;
        return {pattern, {}};
    }
    // Everything after the first dash has to be one number: "100-200" gives low 100 and high 200.
    const auto high = ConditionNumber(text.substr(dash + 1));
    if (!high) {
        return {std::nullopt, ConditionError(text)};
    }
    // Equal ends are accepted: "5-5" matches just 5.
    if (*high < *low) {
        return {std::nullopt, "range " + QuoteWord(text) + " ends below its start"};
    }
    pattern.condition = Condition::kBetween;
    pattern.high = *high;
    return {pattern, {}};
}

std::string ConditionText(const CommandPattern& pattern) {
    // Writes what ParseCondition reads, mark for mark, so that a formatted pattern parses back to
    // an equal one. `low` is converted even for kAny, which leaves it out.
    std::string low = std::to_string(pattern.low);
    switch (pattern.condition) {
        case Condition::kAny:
            return {};
        case Condition::kEqual:
            return low;
        case Condition::kBelow:
            return "<" + low;
        case Condition::kAtMost:
            return "<=" + low;
        case Condition::kAbove:
            return ">" + low;
        case Condition::kAtLeast:
            return ">=" + low;
        case Condition::kBetween:
            return low + "-" + std::to_string(pattern.high);
    }
    return {};
}

// The next word of `rest`, taken from it; empty at its end.
std::string_view NextWord(std::string_view& rest) { return rest.empty() ? rest : TakeWord(rest); }

// The duration word taken from `rest`; none with `error` set when it is missing or bad.
std::optional<ExpectDuration> TakeDuration(std::string_view& rest, std::string& error) {
    // A missing word gets the whole allowed form as its error, while a word that is there but
    // unreadable gets the narrower message of ParseDuration.
    const std::string_view word = NextWord(rest);
    if (word.empty()) {
        error = "expected " + ExpectForm();
        return std::nullopt;
    }
    ParsedDuration duration = ParseDuration(word);
    if (!duration.duration) {
        // `error` is written only on failure, and the returned duration is empty in just those
        // cases, so callers need to test only the result.
        error = std::move(duration.error);
    }
    return duration.duration;
}

// The words left after the pattern: `KEYWORD D` and nothing more.
ParsedExpectation ParseTail(Expectation expectation, std::string_view keyword,
                            std::string_view rest) {
    // The caller has already set kind and pattern in its copy of the expectation; this adds the
    // duration. A missing keyword reads as an empty word and fails the same comparison as a wrong
    // one.
    std::string error;
    if (NextWord(rest) != keyword) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    const std::optional<ExpectDuration> duration = TakeDuration(rest, error);
    if (!duration) {
        return {std::nullopt, std::move(error)};
    }
    if (!rest.empty()) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    expectation.duration = *duration;
    return {expectation, {}};
}

// `every D`, optionally followed by `for T`.
ParsedExpectation ParseEvery(Expectation expectation, std::string_view rest) {
    std::string error;
    // ParseExpectation has only looked at `every`, so it is still the first word and is dropped
    // here. From "every 5 for 60" the duration becomes 5 and the span 60.
    NextWord(rest);
    const std::optional<ExpectDuration> duration = TakeDuration(rest, error);
    if (!duration) {
        return {std::nullopt, std::move(error)};
    }
    expectation.duration = *duration;
    if (rest.empty()) {
        return {expectation, {}};
    }
    if (NextWord(rest) != kForWord) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    // The span is read on its own and may count on the other clock than the duration, as in "every
    // 5 for 30s"; CExpectations has to cope with that mix.
    expectation.span = TakeDuration(rest, error);
    if (!expectation.span) {
        return {std::nullopt, std::move(error)};
    }
    if (!rest.empty()) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    return {expectation, {}};
}

// `at least D apart`.
ParsedExpectation ParseApart(Expectation expectation, std::string_view rest) {
    std::string error;
    // Drops the `at` that the caller only looked at; `least`, the duration and `apart` must then
    // follow in this order.
    NextWord(rest);
    if (NextWord(rest) != kLeastWord) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    const std::optional<ExpectDuration> duration = TakeDuration(rest, error);
    if (!duration) {
        return {std::nullopt, std::move(error)};
    }
    if (NextWord(rest) != kApartWord || !rest.empty()) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    expectation.duration = *duration;
    return {expectation, {}};
}

}  // namespace

// The letter is compared exactly, case included. kAny is settled before the argument is looked at,
// so a bare W takes both W and W200, while W>200 refuses a W that carries no number.
bool CommandPattern::Matches(char commandLetter, std::optional<std::int32_t> argument) const {
    if (commandLetter != letter) {
        return false;
    }
    if (condition == Condition::kAny) {
        return true;
    }
    if (!argument) {
        return false;
    }
    const std::int64_t value = *argument;
    switch (condition) {
        case Condition::kAny:
            return true;
        case Condition::kEqual:
            return value == low;
        case Condition::kBelow:
            return value < low;
        case Condition::kAtMost:
            return value <= low;
        case Condition::kAbove:
            return value > low;
        case Condition::kAtLeast:
            return value >= low;
        case Condition::kBetween:
            // Both ends belong to the range: 100-200 takes 100 and 200.
            return value >= low && value <= high;
    }
    return false;
}

ParsedPattern ParsePattern(std::string_view word) {
    // The test for an empty word must come first, because front() of an empty view is undefined.
    if (word.empty() || KnownLetters().find(word.front()) == std::string::npos) {
        return {std::nullopt, "unknown command letter in " + QuoteWord(word) +
                                  " (letters: " + LetterList() + ")"};
    }
    return ParseCondition(word.front(), word.substr(1));
}

ParsedDuration ParseDuration(std::string_view word) {
    // Built before the word is read because several failures share it. The seconds limit is
    // derived from the milliseconds one: 86400000 / 1000 = 86400.
    const std::string error =
        "bad duration " + QuoteWord(word) + " (expected ticks, M:SS or H:MM:SS, or 1ms to " +
        std::to_string(kExpectWallMsMax) + "ms, 1s to " +
        std::to_string(kExpectWallMsMax / kMsPerSecond) + "s of the wall clock)";
    std::optional<ExpectDuration> duration;
    // "ms" has to be tested before "s": "500ms" ends with both, and the seconds branch would be
    // left with "500m" as its number.
    if (word.ends_with("ms")) {
        const auto ms = ParseDecimal(word.substr(0, word.size() - 2), kExpectWallMsMax);
        if (ms) {
            duration = ExpectDuration{ExpectDuration::Clock::kWallMs, *ms};
        }
    } else if (word.ends_with("s")) {
        // The limit is divided by 1000 before the number is read, so the product below stays
        // within kExpectWallMsMax.
        const auto seconds =
            ParseDecimal(word.substr(0, word.size() - 1), kExpectWallMsMax / kMsPerSecond);
        if (seconds) {
            duration = ExpectDuration{ExpectDuration::Clock::kWallMs, *seconds * kMsPerSecond};
        }
    } else if (const auto ticks = ParseSimulatedTime(word); ticks && *ticks <= kExpectTicksMax) {
        duration = ExpectDuration{ExpectDuration::Clock::kTicks, *ticks};
    } else if (ticks) {
        // A simulated time that reads well but is too long gets its own message, since its form is
        // not what is wrong.
        return {std::nullopt, "duration " + QuoteWord(word) + " is longer than " +
                                  std::to_string(kExpectTicksMax) + " ticks"};
    }
    // Catches a wall-clock number that did not parse as well as a zero on either clock.
    if (!duration || duration->amount == 0) {
        return {std::nullopt, error};
    }
    // Keeps the word as given, so that a reason can say "1:30" where the amount is 90.
    duration->written = word;
    return {duration, {}};
}

ParsedExpectation ParseExpectation(std::string_view words) {
    // TakeWord is called only while words are left, here and below; an empty view stands for a
    // missing word and fails the comparisons.
    const std::string_view first = words.empty() ? words : TakeWord(words);
    if (first == kLineWord) {
        // The whole remainder is compared, so a further word after `matches` is refused as well.
        if (words != kMatchesWord) {
            return {std::nullopt, "expected " + ExpectForm()};
        }
        Expectation line;
        line.kind = Expectation::Kind::kLineMatches;
        return {line, {}};
    }
    if (first == kReopenWord) {
        Expectation reopen;
        reopen.kind = Expectation::Kind::kReopen;
        return ParseTail(reopen, kWithinWord, words);
    }
    // The kind starts as kWithin and stays so unless `no`, `every` or `at` changes it.
    Expectation expectation;
    if (first == kNoWord) {
        expectation.kind = Expectation::Kind::kNoneFor;
        if ((words.empty() ? words : TakeWord(words)) != kStationWord) {
            return {std::nullopt, "expected " + ExpectForm()};
        }
    } else if (first != kStationWord) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    if (words.empty()) {
        return {std::nullopt, "expected " + ExpectForm()};
    }
    ParsedPattern pattern = ParsePattern(TakeWord(words));
    if (!pattern.pattern) {
        return {std::nullopt, std::move(pattern.error)};
    }
    expectation.pattern = *pattern.pattern;
    if (expectation.kind == Expectation::Kind::kNoneFor) {
        return ParseTail(expectation, kForWord, words);
    }
    // The keyword is looked at but not taken, because the tail parser it leads to takes it itself.
    // With no blank left the whole remainder is the keyword.
    const std::string_view keyword = words.substr(0, words.find_first_of(" \t"));
    if (keyword == kEveryWord) {
        expectation.kind = Expectation::Kind::kEvery;
        return ParseEvery(expectation, words);
    }
    if (keyword == kAtWord) {
        expectation.kind = Expectation::Kind::kApart;
        return ParseApart(expectation, words);
    }
    // Any other keyword ends here too and is refused by ParseTail: "station W for 10" lacks both
    // `no` and `within`.
    return ParseTail(expectation, kWithinWord, words);
}

std::string FormatDuration(const ExpectDuration& duration) {
    // Gives one word per amount, however it was written: 90 ticks become "90", 30000 ms become
    // "30s" and 1500 ms stay "1500ms".
    if (duration.clock == ExpectDuration::Clock::kTicks) {
        return std::to_string(duration.amount);
    }
    if (duration.amount % kMsPerSecond == 0) {
        return std::to_string(duration.amount / kMsPerSecond) + "s";
    }
    return std::to_string(duration.amount) + "ms";
}

std::string WrittenDuration(const ExpectDuration& duration) {
    // Falls back to the canonical word for a duration that was built in code and not read.
    const std::string word = duration.written.empty() ? FormatDuration(duration) : duration.written;
    return word +
           (duration.clock == ExpectDuration::Clock::kTicks ? " (simulated)" : " (wall clock)");
}

std::string FormatPattern(const CommandPattern& pattern) {
    return pattern.letter + ConditionText(pattern);
}

std::string FormatExpectation(const Expectation& expectation) {
    // Both texts are made before the kind is known; the kinds without a pattern or a duration
    // leave them unused.
    const std::string pattern = FormatPattern(expectation.pattern);
    const std::string duration = FormatDuration(expectation.duration);
    switch (expectation.kind) {
        case Expectation::Kind::kWithin:
            return "station " + pattern + " within " + duration;
        case Expectation::Kind::kNoneFor:
            return "no station " + pattern + " for " + duration;
        case Expectation::Kind::kEvery:
            return "station " + pattern + " every " + duration +
                   (expectation.span ? " for " + FormatDuration(*expectation.span) : "");
        case Expectation::Kind::kReopen:
            return "reopen within " + duration;
        case Expectation::Kind::kApart:
            return "station " + pattern + " at least " + duration + " apart";
        case Expectation::Kind::kLineMatches:
            return "line matches";
    }
    return {};
}

std::string ExpectForm() {
    // Begins with "expect" because the parsers put "expected " in front of it. A new form has to
    // be added here as well as in ParseExpectation.
    return "expect station P within D, expect no station P for D, expect station P every D, "
           "expect station P every D for T, expect station P at least D apart, expect reopen "
           "within D or expect line matches (P a command letter, optionally with N, <N, <=N, >N, "
           ">=N or N-M: W, W0, W>200; D and T ticks, M:SS, H:MM:SS, or wall-clock MSms or Ss)";
}
