// The words that choose the rider, in the control language and on the command line.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "control/ControlCommand.h"

namespace {

// The general error, used when the kind of rider is missing or unknown, or when a word is not a
// known key with an equals sign.
const std::string kForm =
    "rider: expected rider uniform or rider physio [age=N (15 to 100)] [weight=KG (30 to 250)] "
    "[rest=BPM (30 to 120)] [fitness=WATTS (30 to 600)] [bp=SYS/DIA (80 to 220 / 40 to 130, DIA "
    "below SYS)] [response=normal|hypertensive]";

TEST(RiderWords, ProfileKeysInAnyOrderDefaultsForTheRest) {
    const PhysioProfile defaults;
    // No profile means the uniform rider, which is not the same as a physio rider with default
    // values. Keys left out keep their defaults. Several values sit exactly on a limit, such as
    // age 15 and 100 or bp 80/40, and must be accepted. Tabs, repeated spaces and a comment behind
    // # are allowed, and 030 is read as 30.
    const struct {
        std::string line;
        std::optional<PhysioProfile> physio;
    } cases[] = {
        {"rider uniform", std::nullopt},
        {"rider physio", defaults},
        {"rider  physio\tage=15 # young", PhysioProfile{.age = 15}},
        {"rider physio fitness=30 age=100 weight=030",
         PhysioProfile{.age = 100, .weightKg = 30, .fitnessWatts = 30}},
        {"rider physio bp=80/40 rest=120 response=hypertensive",
         PhysioProfile{.restHeartRate = 120,
                       .restSystolic = 80,
                       .restDiastolic = 40,
                       .response = PressureResponse::kHypertensive}},
        {"rider physio response=normal", defaults},
    };
    for (const auto& c : cases) {
        const ControlLine parsed = ParseControlLine(c.line);
        ASSERT_TRUE(parsed.command) << c.line << ": " << parsed.error;
        EXPECT_EQ(parsed.command->verb, ControlVerb::kRider);
        EXPECT_EQ(parsed.command->physio, c.physio) << c.line;
        // Round trip: the formatted command must parse back to an equal one, so a new key has to
        // be added to both the parser and the formatter.
        EXPECT_EQ(ParseControlLine(FormatControlCommand(*parsed.command)).command, parsed.command)
            << c.line;
    }
}

TEST(RiderWords, ErrorsNameTheKeyAndItsRange) {
    // A known key with a bad value gets its own message: "age" without an equals sign gives the
    // general form, but "age=" gives the age range. 14 and 101 lie just outside the limits. In
    // bp=100/100 both numbers are within range, but the second is not below the first. A repeated
    // key is refused even though each value would be valid.
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"rider", kForm},
        {"rider Uniform", kForm},
        {"rider uniform age=50", kForm},
        {"rider physio height=180", kForm},
        {"rider physio age", kForm},
        {"rider physio age=14", "rider: expected age=N (15 to 100)"},
        {"rider physio age=101", "rider: expected age=N (15 to 100)"},
        {"rider physio age=", "rider: expected age=N (15 to 100)"},
        {"rider physio weight=-70", "rider: expected weight=KG (30 to 250)"},
        {"rider physio rest=121", "rider: expected rest=BPM (30 to 120)"},
        {"rider physio fitness=601", "rider: expected fitness=WATTS (30 to 600)"},
        {"rider physio bp=120",
         "rider: expected bp=SYS/DIA (80 to 220 / 40 to 130, DIA below SYS)"},
        {"rider physio bp=221/80",
         "rider: expected bp=SYS/DIA (80 to 220 / 40 to 130, DIA below SYS)"},
        {"rider physio bp=100/100",
         "rider: expected bp=SYS/DIA (80 to 220 / 40 to 130, DIA below SYS)"},
        {"rider physio response=high", "rider: expected response=normal|hypertensive"},
        {"rider physio age=40 age=50", "rider: age is given more than once"},
    };
    for (const auto& c : cases) {
        const ControlLine parsed = ParseControlLine(c.line);
        // A rejected line must give no command at all, not one holding the keys read before the
        // error.
        EXPECT_FALSE(parsed.command) << c.line;
        EXPECT_EQ(parsed.error, c.error) << c.line;
    }
}

// Takes the vector by value so that a test can write the arguments as a braced list.
ParsedCommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(RiderWords, CommandLineTakesTheSameWordsInBothModes) {
    // Without the option the result is the same as for uniform.
    EXPECT_EQ(Parse({}).options.physio, std::nullopt);
    EXPECT_EQ(Parse({"--rider", "uniform"}).options.physio, std::nullopt);
    // The value may follow an equals sign or be the next argument; keys belong to the same
    // argument as physio.
    EXPECT_EQ(Parse({"--headless", "--rider=physio"}).options.physio, PhysioProfile{});
    EXPECT_EQ(Parse({"--rider", "physio age=60 response=hypertensive"}).options.physio,
              (PhysioProfile{.age = 60, .response = PressureResponse::kHypertensive}));
    // The range text is that of the control language, but it is prefixed with the option's name.
    EXPECT_EQ(Parse({"--headless", "--rider", "physio age=9"}).error,
              "--rider: expected age=N (15 to 100)");
    EXPECT_EQ(Parse({"--rider", "uniform", "--rider", "physio"}).error,
              "--rider is given more than once");
}

}  // namespace
