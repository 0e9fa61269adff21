/*
 * Checks the language of control commands in both directions: ParseControlLine turns a line into a
 * command, an error or neither, and FormatControlCommand turns a command back into its canonical
 * spelling. Small builders make the expected commands, which are compared as whole objects. The
 * parsed text is checked too: it is the line without its comment and outer blanks. Tables cover
 * valid, blank and wrong lines, a sweep tries each byte value, and the last test ties the set of
 * verbs to the table of canonical spellings.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/ControlCommand.h"

namespace {

using namespace std::string_literals;

ControlCommand Verb(ControlVerb verb) { return {.verb = verb}; }
ControlCommand Value(ControlVerb verb, std::int32_t value) {
    return {.verb = verb, .value = value};
}
// A pin is a word in place of a number, as in hr auto or bp none; the value field stays at its
// default.
ControlCommand Pin(ControlVerb verb, PinMode pin) { return {.verb = verb, .pin = pin}; }
// Systolic goes into the value field that other verbs use too, diastolic into a field of its own:
// 210/105 gives value 210 and diastolic 105.
ControlCommand Bp(std::int32_t systolic, std::int32_t diastolic) {
    return {.verb = ControlVerb::kBloodPressure, .value = systolic, .diastolic = diastolic};
}

bool IsPrintableAscii(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, byte 0xFF is -1 and fails the first comparison; where it is
        // unsigned, it is 255 and fails the second. Both ways it is refused.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    // An empty text passes, which the byte sweep needs for lines that give no error.
    return true;
}

// The tail of the unknown-command error, compared to the letter. A verb added to that message, or
// another order in it, has to be entered here as well.
const std::string kCommandList =
    " (commands: mount dismount measure quit hr cadence bp pause resume step tick mute delay drop "
    "corrupt noise hangup faults rider expect on line pace status)";

// Number rows sit on the ends of the ranges, such as hr 0 and hr 300. Leading zeros do not count
// towards a limit: a long run of them before 300 is still 300. A bare step or hangup means 1, and
// bp accepts a diastolic above the systolic, as 80/120 shows.
TEST(ControlLanguage, ValidCommandsWithEdgesOfTheirRanges) {
    const struct {
        std::string line;
        ControlCommand command;
    } cases[] = {
        {"mount", Verb(ControlVerb::kMount)},
        {"dismount", Verb(ControlVerb::kDismount)},
        {"measure", Verb(ControlVerb::kMeasure)},
        {"quit", Verb(ControlVerb::kQuit)},
        {"pause", Verb(ControlVerb::kPause)},
        {"resume", Verb(ControlVerb::kResume)},
        {"status", Verb(ControlVerb::kStatus)},
        {"faults off", Verb(ControlVerb::kFaultsOff)},
        {"hr 0", Value(ControlVerb::kHeartRate, 0)},
        {"hr 130", Value(ControlVerb::kHeartRate, 130)},
        {"hr 300", Value(ControlVerb::kHeartRate, 300)},
        {"hr 0130", Value(ControlVerb::kHeartRate, 130)},
        {"hr 00000000000000000000000300", Value(ControlVerb::kHeartRate, 300)},
        {"hr auto", Pin(ControlVerb::kHeartRate, PinMode::kAuto)},
        {"cadence 0", Value(ControlVerb::kCadence, 0)},
        {"cadence 200", Value(ControlVerb::kCadence, 200)},
        {"cadence auto", Pin(ControlVerb::kCadence, PinMode::kAuto)},
        {"bp 210/105", Bp(210, 105)},
        {"bp 0/0", Bp(0, 0)},
        {"bp 300/300", Bp(300, 300)},
        {"bp 80/120", Bp(80, 120)},
        {"bp 0120/080", Bp(120, 80)},
        {"bp none", Pin(ControlVerb::kBloodPressure, PinMode::kNone)},
        {"bp auto", Pin(ControlVerb::kBloodPressure, PinMode::kAuto)},
        {"step", Value(ControlVerb::kStep, 1)},
        {"step 1", Value(ControlVerb::kStep, 1)},
        {"step 1000000", Value(ControlVerb::kStep, 1'000'000)},
        {"tick 1", Value(ControlVerb::kTick, 1)},
        {"tick 60000", Value(ControlVerb::kTick, 60'000)},
        {"tick 3600000", Value(ControlVerb::kTick, 3'600'000)},
        {"mute on", Value(ControlVerb::kMute, 1)},
        {"mute off", Value(ControlVerb::kMute, 0)},
        {"delay 0", Value(ControlVerb::kDelay, 0)},
        {"delay 60000", Value(ControlVerb::kDelay, 60'000)},
        {"drop 0", Value(ControlVerb::kDrop, 0)},
        {"drop 100", Value(ControlVerb::kDrop, 100)},
        {"corrupt 0", Value(ControlVerb::kCorrupt, 0)},
        {"corrupt 100", Value(ControlVerb::kCorrupt, 100)},
        {"noise 1", Value(ControlVerb::kNoise, 1)},
        {"noise 65536", Value(ControlVerb::kNoise, 65'536)},
        {"hangup", Value(ControlVerb::kHangUp, 1)},
        {"hangup 0", Value(ControlVerb::kHangUp, 0)},
        {"hangup 3600", Value(ControlVerb::kHangUp, 3'600)},
    };
    for (const auto& c : cases) {
        const ControlLine parsed = ParseControlLine(c.line);
        EXPECT_EQ(parsed.error, "") << c.line;
        EXPECT_EQ(parsed.command, c.command) << c.line;
        EXPECT_EQ(parsed.text, c.line);
        // However it was spelled, the canonical text gives the same command.
        EXPECT_EQ(ParseControlLine(FormatControlCommand(c.command)).command, c.command) << c.line;
    }
}

// The comment runs from the first # to the end and takes a later # with it; outer blanks and a
// carriage return at the end go too. Blanks inside stay, so the two tabs between hr and 130 remain
// in the text although the command is the same.
TEST(ControlLanguage, BlanksCommentsAndLineEndsAroundTheCommand) {
    const struct {
        std::string line;
        std::string text;
    } cases[] = {
        {"  hr\t\t130  ", "hr\t\t130"},
        {"hr 130 # pin it", "hr 130"},
        {"hr 130#no blank before the comment", "hr 130"},
        {"hr 130\r", "hr 130"},
        {"\thr 130 \t# c\r", "hr 130"},
        {"hr 130 # a comment # holds anything", "hr 130"},
    };
    for (const auto& c : cases) {
        const ControlLine parsed = ParseControlLine(c.line);
        EXPECT_EQ(parsed.error, "") << c.line;
        EXPECT_EQ(parsed.command, Value(ControlVerb::kHeartRate, 130)) << c.line;
        EXPECT_EQ(parsed.text, c.text);
    }
}

TEST(ControlLanguage, BlankAndCommentLinesGiveNothing) {
    // The s suffix keeps the full length of the literal. A plain C string would end at the zero
    // byte in the last line, and the bytes after it would not be tested.
    for (const std::string& line : {""s, " "s, "\t \t"s, "\r"s, " \t\r"s, "# comment"s, "   #x"s,
                                    "#hr 130"s, "# \xFF\x00 bytes\r"s}) {
        const ControlLine parsed = ParseControlLine(line);
        // No command and no error together mean a line with nothing to do, so a missing command
        // alone does not tell that a line was wrong.
        EXPECT_FALSE(parsed.command) << line;
        EXPECT_EQ(parsed.error, "") << line;
        EXPECT_EQ(parsed.text, "") << line;
    }
}

// A known verb with a wrong argument answers with its name and form, an unknown word with the word
// and the list of commands. A command behind a trigger is checked when the line is parsed: on
// measurement hr 999 gives the error of hr with "on: " before it. A vertical tab is no blank, so
// hr\v130 is one word. Apostrophe and backslash are escaped although printable, which keeps the
// quoting unambiguous.
TEST(ControlLanguage, ErrorsNameTheCommandAndItsForm) {
    const std::string hr = "hr: expected hr N (0 to 300) or hr auto";
    const std::string cadence = "cadence: expected cadence N (0 to 200) or cadence auto";
    const std::string bp = "bp: expected bp SYS/DIA (each 0 to 300), bp none or bp auto";
    const std::string step = "step: expected step [N] (1 to 1000000, default 1)";
    const std::string tick = "tick: expected tick MS (1 to 3600000)";
    const std::string mute = "mute: expected mute on or mute off";
    const std::string noise = "noise: expected noise N (1 to 65536)";
    const std::string hangup = "hangup: expected hangup [S] (0 to 3600, default 1)";
    const std::string faults = "faults: expected faults off";
    // ExpectForm() and TriggerForm() supply their own texts, so those can be reworded without
    // touching the rows, while the other forms are fixed here as literals. Only one carriage
    // return is dropped at the end: in hr 130\r\r the other one stays in the argument, and the
    // number is refused.
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        // Missing, out of range, not a plain number, extra words.
        {"hr", hr},
        {"hr 301", hr},
        {"hr -1", hr},
        {"hr +5", hr},
        {"hr 1.5", hr},
        {"hr 0x10", hr},
        {"hr 13O", hr},
        {"hr 99999999999999999999", hr},
        {"hr 18446744073709551746", hr},  // 130 after a 64-bit wrap
        {"hr AUTO", hr},
        {"hr none", hr},
        {"hr 130 140", hr},
        {"hr auto 130", hr},
        {"cadence 201", cadence},
        {"cadence", cadence},
        {"bp", bp},
        {"bp 120", bp},
        {"bp 120/", bp},
        {"bp /80", bp},
        {"bp /", bp},
        {"bp 301/80", bp},
        {"bp 120/301", bp},
        {"bp 120/80/70", bp},
        {"bp 120 / 80", bp},
        {"bp 120/-80", bp},
        {"bp none 1", bp},
        {"step 0", step},
        {"step 1000001", step},
        {"step 1 2", step},
        {"tick", tick},
        {"tick 0", tick},
        {"tick 3600001", tick},
        {"mute", mute},
        {"mute 1", mute},
        {"mute ON", mute},
        {"mute on off", mute},
        {"delay 60001", "delay: expected delay MS (0 to 60000)"},
        {"drop 101", "drop: expected drop P (0 to 100)"},
        {"corrupt 101", "corrupt: expected corrupt P (0 to 100)"},
        {"noise", noise},
        {"noise 0", noise},
        {"noise 65537", noise},
        {"hangup -1", hangup},
        {"hangup 3601", hangup},
        {"faults", faults},
        {"faults on", faults},
        {"faults off now", faults},
        {"mount now", "mount: expected mount"},
        {"quit 1", "quit: expected quit"},
        {"status all", "status: expected status"},
        {"expect", "expect: expected " + ExpectForm()},
        {"expect line", "expect: expected " + ExpectForm()},
        {"expect line matches now", "expect: expected " + ExpectForm()},
        {"line", "line: expected line off, line check or line strict"},
        {"line on", "line: expected line off, line check or line strict"},
        {"line check strict", "line: expected line off, line check or line strict"},
        {"pace 1", "pace: expected pace on or pace off"},
        {"expect station W>x within 5 # comment",
         "expect: bad condition '>x' (expected N, <N, <=N, >N, >=N or N-M)"},
        {"on", "on: expected " + TriggerForm()},
        {"on measurement", "on: expected " + TriggerForm()},
        {"on measurement # nothing", "on: expected " + TriggerForm()},
        {"on station", "on: expected " + TriggerForm()},
        {"on station W", "on: expected " + TriggerForm()},
        {"on weather quit", "on: expected " + TriggerForm()},
        {"on station Q quit",
         "on: unknown command letter in 'Q' (letters: W L A S s B D H O U F I X M)"},
        {"on measurement hr 999", "on: hr: expected hr N (0 to 300) or hr auto"},
        {"on measurement at 5 quit", "on: unknown command 'at'" + kCommandList},
        {"on measurement on station H quit", "on: a trigger does not set another"},
        // Unknown words, quoted with anything unprintable escaped.
        {"xyz", "unknown command 'xyz'" + kCommandList},
        {"HR 130", "unknown command 'HR'" + kCommandList},
        {"faultsoff", "unknown command 'faultsoff'" + kCommandList},
        {"at 30 hr 130", "unknown command 'at'" + kCommandList},
        {"hr\v130", "unknown command 'hr\\x0B130'" + kCommandList},
        {"it's\\", "unknown command 'it\\x27s\\x5C'" + kCommandList},
        {"h\0r 1"s, "unknown command 'h\\x00r'" + kCommandList},
        {"h\xC3\xA9", "unknown command 'h\\xC3\\xA9'" + kCommandList},
        {"hr 130\r\r", hr},
    };
    for (const auto& c : cases) {
        const ControlLine parsed = ParseControlLine(c.line);
        EXPECT_FALSE(parsed.command) << c.line;
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ControlLanguage, ErrorKeepsTheTextAsGiven) {
    // The text is not escaped the way a quoted word in an error is: 0xFF stays a single byte and
    // the two blanks after hr stay two. Only the outer blanks, the comment and the line end are
    // gone.
    const ControlLine parsed = ParseControlLine(" \thr  \xFF 301 # why\r");
    EXPECT_EQ(parsed.error, "hr: expected hr N (0 to 300) or hr auto");
    EXPECT_EQ(parsed.text, "hr  \xFF 301");
}

// The cut counts bytes before escaping: 40 bytes of 0xFF become 160 characters, and the dots
// follow inside the closing quote. A word of exactly 40 bytes is shown whole, without dots. The
// text field is not cut.
TEST(ControlLanguage, QuotedWordIsCutToFortyBytes) {
    const std::string word(100, '\xFF');
    const ControlLine parsed = ParseControlLine(word + " 1");
    std::string quoted;
    for (int i = 0; i < 40; ++i) {
        quoted += "\\xFF";
    }
    EXPECT_EQ(parsed.error, "unknown command '" + quoted + "...'" + kCommandList);
    EXPECT_EQ(parsed.text, word + " 1");
    EXPECT_EQ(ParseControlLine(std::string(40, 'x')).error,
              "unknown command '" + std::string(40, 'x') + "'" + kCommandList);
}

// Six lines for each of the 256 byte values put the byte alone, before a letter, in an argument
// and behind a word. One shape can end in different ways: hr 1 followed by 5 is the command hr 15,
// followed by # it is hr 1 with a comment, and followed by x it is an error.
TEST(ControlLanguage, AnyByteAnywhereGivesACommandOrAPrintableError) {
    for (int b = 0; b < 256; ++b) {
        // Built with a length, so the zero byte makes a string of one byte and not an empty one.
        const std::string byte(1, static_cast<char>(b));
        for (const std::string& line :
             {byte, byte + "x", "hr " + byte, "hr 1" + byte, "bp 1/" + byte, "at" + byte}) {
            const ControlLine parsed = ParseControlLine(line);
            EXPECT_TRUE(IsPrintableAscii(parsed.error)) << b;
            EXPECT_LT(parsed.error.size(), 400u) << b;
            // A line without a command need not have an error: a lone # or blank gives neither.
            if (parsed.command) {
                EXPECT_EQ(parsed.error, "");
                EXPECT_EQ(ParseControlLine(FormatControlCommand(*parsed.command)).command,
                          parsed.command)
                    << b;
            }
        }
    }
}

// The formatter writes out what a user may omit: a count of 1 gives step 1 and hangup 1. A rider
// command with no profile becomes rider uniform. An expectation on the wall clock carries its
// unit, so 2500 gives 2500ms. A trigger holds its inner command as text, which follows the event.
TEST(ControlLanguage, CanonicalTextOfEveryVerbParsesBack) {
    const struct {
        ControlCommand command;
        std::string text;
    } cases[] = {
        {Verb(ControlVerb::kMount), "mount"},
        {Verb(ControlVerb::kDismount), "dismount"},
        {Verb(ControlVerb::kMeasure), "measure"},
        {Verb(ControlVerb::kQuit), "quit"},
        {Value(ControlVerb::kHeartRate, 0), "hr 0"},
        {Value(ControlVerb::kHeartRate, 300), "hr 300"},
        {Pin(ControlVerb::kHeartRate, PinMode::kAuto), "hr auto"},
        {Value(ControlVerb::kCadence, 200), "cadence 200"},
        {Pin(ControlVerb::kCadence, PinMode::kAuto), "cadence auto"},
        {Bp(210, 105), "bp 210/105"},
        {Bp(0, 300), "bp 0/300"},
        {Pin(ControlVerb::kBloodPressure, PinMode::kNone), "bp none"},
        {Pin(ControlVerb::kBloodPressure, PinMode::kAuto), "bp auto"},
        {Verb(ControlVerb::kPause), "pause"},
        {Verb(ControlVerb::kResume), "resume"},
        {Value(ControlVerb::kStep, 1), "step 1"},
        {Value(ControlVerb::kStep, 1'000'000), "step 1000000"},
        {Value(ControlVerb::kTick, 1), "tick 1"},
        {Value(ControlVerb::kTick, 60'000), "tick 60000"},
        {Value(ControlVerb::kMute, 1), "mute on"},
        {Value(ControlVerb::kMute, 0), "mute off"},
        {Value(ControlVerb::kDelay, 0), "delay 0"},
        {Value(ControlVerb::kDrop, 100), "drop 100"},
        {Value(ControlVerb::kCorrupt, 0), "corrupt 0"},
        {Value(ControlVerb::kNoise, 65'536), "noise 65536"},
        {Value(ControlVerb::kHangUp, 0), "hangup 0"},
        {Value(ControlVerb::kHangUp, 1), "hangup 1"},
        {Verb(ControlVerb::kFaultsOff), "faults off"},
        {Verb(ControlVerb::kRider), "rider uniform"},
        {ControlCommand{.verb = ControlVerb::kRider,
                        .physio = PhysioProfile{.age = 15,
                                                .weightKg = 250,
                                                .restHeartRate = 30,
                                                .restSystolic = 220,
                                                .restDiastolic = 130,
                                                .fitnessWatts = 600,
                                                .response = PressureResponse::kHypertensive}},
         "rider physio age=15 weight=250 rest=30 fitness=600 bp=220/130 response=hypertensive"},
        {ControlCommand{
             .verb = ControlVerb::kExpect,
             .expectation = Expectation{Expectation::Kind::kEvery,
                                        {'X', CommandPattern::Condition::kBetween, 100, 150},
                                        {ExpectDuration::Clock::kWallMs, 2500}}},
         "expect station X100-150 every 2500ms"},
        {ControlCommand{
             .verb = ControlVerb::kOn,
             .trigger = Trigger{Trigger::Event::kMeasurement, {}, "expect station W0 within 0:30"}},
         "on measurement expect station W0 within 0:30"},
        {ControlCommand{.verb = ControlVerb::kOn,
                        .trigger = Trigger{Trigger::Event::kStation,
                                           {'W', CommandPattern::Condition::kAbove, 200, 0},
                                           "bp 210/105"}},
         "on station W>200 bp 210/105"},
        {ControlCommand{.verb = ControlVerb::kExpect,
                        .expectation = Expectation{Expectation::Kind::kLineMatches, {}, {}}},
         "expect line matches"},
        {Value(ControlVerb::kLine, 0), "line off"},
        {Value(ControlVerb::kLine, 1), "line check"},
        {Value(ControlVerb::kLine, 2), "line strict"},
        {Value(ControlVerb::kPace, 1), "pace on"},
        {Value(ControlVerb::kPace, 0), "pace off"},
        {Verb(ControlVerb::kStatus), "status"},
    };
    std::set<ControlVerb> verbs;
    // Each direction is held against the fixed text, so a mistake shared by formatter and parser
    // still shows, which a round trip alone would let pass.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatControlCommand(c.command), c.text);
        const ControlLine parsed = ParseControlLine(c.text);
        EXPECT_EQ(parsed.command, c.command) << c.text;
        EXPECT_EQ(parsed.text, c.text);
        verbs.insert(c.command.verb);
    }
    // kStatus has to be the last verb, and the values have to run from 0 without gaps, for this to
    // be the number of verbs. A verb added before it with no row above leaves the set one short
    // and fails the test.
    EXPECT_EQ(verbs.size(), static_cast<std::size_t>(ControlVerb::kStatus) + 1);
}

}  // namespace
