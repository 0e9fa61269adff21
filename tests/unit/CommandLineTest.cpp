/*
 * Pins what the command line parser accepts, refuses and stores, down to the words of its errors.
 * Argument lists go through Parse, which returns the options together with an error text that is
 * empty on success. MakePathsAbsolute then changes the parsed options in place against a given
 * folder, so it has to follow the parse. Cases that rest on ports being files skip themselves on
 * Windows, where a test of its own covers port names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// Taking the vector by value lets a test write its arguments as a braced list. That vector is gone
// when Parse returns, so the result has to own its strings for the checks that follow.
ParsedCommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

// Where ports are names (Windows) there is no virtual port, and ports keep their names.
#ifdef _WIN32
#define SKIP_WHERE_PORTS_ARE_NAMES() GTEST_SKIP() << "a POSIX rule: ports are files here"
#else
// Empty here, so the test body runs on. It is a macro because GTEST_SKIP() returns from the
// function it stands in: in a helper function it would end only the helper, and the test would go
// on.
#define SKIP_WHERE_PORTS_ARE_NAMES()
#endif

TEST(CommandLine, HeadlessOptionsInBothSpellings) {
    SKIP_WHERE_PORTS_ARE_NAMES();
    // Values come both as a separate argument and joined by '='. The blank in --virtual=/tmp/a b
    // belongs to the path, since the arguments arrive already split.
    const auto parsed =
        Parse({"--headless", "--model", "2", "--virtual=/tmp/a b", "--seed", "4294967295",
               "--tick-ms=1", "--mounted", "--exit-with=4321", "--start-on-open"});
    ASSERT_EQ(parsed.error, "");
    const CommandLine& o = parsed.options;
    EXPECT_EQ(o.action, StartAction::Headless);
    EXPECT_EQ(o.model, 2);
    EXPECT_EQ(o.virtualPath, "/tmp/a b");
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_EQ(o.tickMs, 1);
    EXPECT_TRUE(o.mounted);
    EXPECT_EQ(o.exitWith, 4321);
    EXPECT_TRUE(o.startOnOpen);
    EXPECT_TRUE(o.devices.empty());
}

TEST(CommandLine, DefaultsLeaveSeedToTheClockAndMakeAVirtualPort) {
    SKIP_WHERE_PORTS_ARE_NAMES();
    const auto parsed = Parse({"--headless"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.model, 0);
    // 0 is a valid seed, so a missing seed has to show as absent and not as a value.
    EXPECT_FALSE(parsed.options.seed);
    EXPECT_FALSE(parsed.options.virtualPath);
    EXPECT_TRUE(parsed.options.devices.empty());
    EXPECT_EQ(parsed.options.tickMs, 1000);
    EXPECT_FALSE(parsed.options.mounted);
    EXPECT_FALSE(parsed.options.exitWith);
    EXPECT_FALSE(parsed.options.startOnOpen);
}

// The window takes several devices and keeps their order. With --headless a second one is refused,
// as the table of bad arguments shows.
TEST(CommandLine, WindowTakesRepeatedDevices) {
    const auto parsed = Parse({"--device", "/dev/ttyS0", "--device=/tmp/link"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.action, StartAction::Window);
    EXPECT_EQ(parsed.options.devices, (std::vector<std::string>{"/dev/ttyS0", "/tmp/link"}));
}

// Without the option the language stays empty instead of taking a default, so the caller can tell
// that nothing was asked for.
TEST(CommandLine, LanguageIsTheWindowsOrLeftToTheSettings) {
    EXPECT_FALSE(Parse({}).options.language);
    EXPECT_EQ(Parse({"--language", "en"}).options.language, "en");
    EXPECT_EQ(Parse({"--language=zh"}).options.language, "zh");
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(Parse({"--help"}).options.action, StartAction::Help);
    EXPECT_EQ(Parse({"-h", "--headless"}).options.action, StartAction::Help);
    EXPECT_EQ(Parse({"--version"}).options.action, StartAction::Version);
    EXPECT_EQ(Parse({"-v"}).options.action, StartAction::Version);
}

// Errors are compared whole, so a changed word or range in the parser needs the same change here.
// Numbers are plain digits: a sign, a leading blank or a unit as in 10ms is refused, not cut off.
// --help does not hide an unknown option after it.
TEST(CommandLine, BadArgumentsAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--headless", "--model", "3"}, "--model needs a whole number from 0 to 2, not '3'"},
        {{"--headless", "--model", "-1"}, "--model needs a whole number from 0 to 2, not '-1'"},
        {{"--headless", "--model", " 1"}, "--model needs a whole number from 0 to 2, not ' 1'"},
        {{"--headless", "--tick-ms", "0"},
         "--tick-ms needs a whole number from 1 to 3600000, not '0'"},
        {{"--headless", "--tick-ms", "3600001"},
         "--tick-ms needs a whole number from 1 to 3600000, not '3600001'"},
        {{"--headless", "--tick-ms", "10ms"},
         "--tick-ms needs a whole number from 1 to 3600000, not '10ms'"},
        {{"--headless", "--seed", "4294967296"},
         "--seed needs a whole number from 0 to 4294967295, not '4294967296'"},
        {{"--headless", "--seed", "+5"},
         "--seed needs a whole number from 0 to 4294967295, not '+5'"},
        {{"--headless", "--seed"}, "--seed needs a value"},
        {{"--headless", "--virtual="}, "--virtual needs a path"},
        {{"--events="}, "--events needs a path"},
        {{"--headless", "--mounted=yes"}, "--mounted takes no value"},
        {{"--headless", "--model", "1", "--model", "2"}, "--model is given more than once"},
        {{"--headless", "--device", "/a", "--device", "/b"},
         "--device is given more than once (--headless opens one device)"},
        {{"--headless", "--device", "/a", "--virtual", "/b"},
         "--device and --virtual exclude each other"},
        {{"--headless", "--exit-with", "0"},
         "--exit-with needs a whole number from 1 to 2147483647, not '0'"},
        {{"--headless", "--exit-with", "2147483648"},
         "--exit-with needs a whole number from 1 to 2147483647, not '2147483648'"},
        {{"--tick-ms", "5"}, "--tick-ms needs --headless"},
        {{"--exit-with", "5"}, "--exit-with needs --headless"},
        {{"--virtual", "/tmp/x"}, "--virtual needs --headless"},
        {{"--headles"}, "unknown option --headles"},
        {{"-x"}, "unknown option -x"},
        {{"--headless", "stray"}, "unexpected argument 'stray'"},
        {{"--help", "--bogus"}, "unknown option --bogus"},
        {{"--language", "fr"}, "--language needs zh or en, not 'fr'"},
        {{"--language=EN"}, "--language needs zh or en, not 'EN'"},
        {{"--language", "en", "--language", "zh"}, "--language is given more than once"},
        {{"--headless", "--line", "loose"}, "--line needs check or strict, not 'loose'"},
        {{"--tap", "/dev/ttyUSB0"}, "--tap needs --headless"},
        {{"--headless", "--tap="}, "--tap needs a path"},
        {{"--headless", "--tap", "/a", "--tap", "/b"}, "--tap is given more than once"},
        {{"--headless", "--tap", "/dev/ttyS1", "--device", "/dev/ttyS1"},
         "--tap and --device name the same device"},
        {{"--replay", "/tmp/run.jsonl"}, "--replay needs --headless"},
        {{"--headless", "--replay", "/r", "--tap", "/dev/ttyS1"},
         "--tap and --replay exclude each other"},
        {{"--start-on-open"}, "--start-on-open needs --headless"},
        {{"--headless", "--start-on-open=yes"}, "--start-on-open takes no value"},
        {{"--headless", "--start-on-open", "--device", "/dev/ttyS1"},
         "--start-on-open needs the virtual port: a device does not show when the station "
         "opens it"},
    };
    for (const auto& c : cases) {
        // The last argument marks the row in a failure, so a row needs at least one argument for
        // back().
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(Parse(c.args).error, c.error);
    }
}

// The flag separates arguments the parser does not know, which may be meant for Qt, from known
// options used wrongly. A stray word counts as unknown too, since a Qt option can have its value
// in the next argument, as in -platform offscreen.
TEST(CommandLine, OnlyUnknownOptionsMayBeLeftToQt) {
    EXPECT_TRUE(Parse({"-platform", "offscreen"}).unknownOption);
    EXPECT_TRUE(Parse({"--device", "/x", "stray"}).unknownOption);
    EXPECT_FALSE(Parse({"--device"}).unknownOption);
    EXPECT_FALSE(Parse({"--seed", "1"}).unknownOption);
}

TEST(CommandLine, OnlyHeadlessHelpAndVersionKeepTheWindowAway) {
    // Parse would report -platform as unknown, yet the answer has to be right already:
    // RequestsWindow reads the raw arguments and needs no successful parse.
    const std::vector<std::string> window{"--device", "/dev/ttyS0", "-platform", "offscreen"};
    EXPECT_TRUE(RequestsWindow(window));
    for (const std::string arg : {"--headless", "--help", "-h", "--version", "-v"}) {
        const std::vector<std::string> args{"--device", "/x", arg};
        EXPECT_FALSE(RequestsWindow(args)) << arg;
    }
}

// Ports have their path folded as text: ../b in /home/op/work becomes /home/op/b. Files keep the
// .. because, where link is a symbolic link to a folder, link/../b leads to the parent of its
// target, which folding would miss. A path that is already absolute stays as given, even with /./
// in it.
TEST(CommandLine, RelativePathsAreMadeAbsoluteOthersStay) {
    SKIP_WHERE_PORTS_ARE_NAMES();
    struct Case {
        std::string given;
        std::string folder;
        std::string absolute;
        // Of the files: ".." and a final slash kept for the walk of the path.
        std::string file;
    };
    const Case cases[] = {
        {"mylink", "/home/op", "/home/op/mylink", "/home/op/mylink"},
        {"./links/a", "/home/op", "/home/op/links/a", "/home/op/links/a"},
        {"../b", "/home/op/work", "/home/op/b", "/home/op/work/../b"},
        {"link/../b", "/home/op", "/home/op/b", "/home/op/link/../b"},
        {"dir/", "/", "/dir", "/dir/"},
        {"dir//.", "/home/op", "/home/op/dir", "/home/op/dir/"},
        {".", "/home/op", "/home/op", "/home/op/"},
        {"/dev/ttyUSB0", "/home/op", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/tmp/./as given", "/home/op", "/tmp/./as given", "/tmp/./as given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The same path twice shows that the conversion does not stop at the first device.
        CommandLine window = Parse({"--device", c.given, "--device", c.given}).options;
        MakePathsAbsolute(window, c.folder);
        EXPECT_EQ(window.devices, (std::vector<std::string>{c.absolute, c.absolute}));
        // --tap and --replay exclude each other, so this parse carries an error. Only the options
        // are read, which works as long as the parser stores the values before it checks which
        // ones may stand together.
        CommandLine headless =
            Parse({"--headless", "--virtual", c.given, "--events", c.given, "--tap", c.given,
                   "--replay", c.given, "--report", c.given, "--scenario", c.given})
                .options;
        MakePathsAbsolute(headless, c.folder);
        EXPECT_EQ(headless.virtualPath, c.absolute);
        EXPECT_EQ(headless.tapPath, c.absolute);
        EXPECT_EQ(headless.eventsPath, c.file);
        EXPECT_EQ(headless.replayPath, c.file);
        EXPECT_EQ(headless.reportPath, c.file);
        EXPECT_EQ(headless.scenarioPath, c.file);
    }
}

#ifdef _WIN32
TEST(CommandLine, OnWindowsPortsKeepTheirNamesAndAVirtualPortIsRefused) {
    // A bare --headless fails as well, since it would ask for the default virtual port. Only the
    // start of the message is compared.
    for (const auto& args : {std::vector<std::string>{"--headless"},
                             std::vector<std::string>{"--headless", "--virtual", "C:\\st"}}) {
        EXPECT_TRUE(Parse(args).error.starts_with("give the port with --device COMn"));
    }
    CommandLine o = Parse({"--headless", "--device", "COM5", "--tap", "\\\\.\\COM12", "--control",
                           "trevano-ctl", "--events", "run\\ev.jsonl", "--report", "D:\\r.xml"})
                        .options;
    MakePathsAbsolute(o, "C:\\Users\\op");
    EXPECT_EQ(o.devices, (std::vector<std::string>{"COM5"}));
    EXPECT_EQ(o.tapPath, "\\\\.\\COM12");
    EXPECT_EQ(o.controlPath, "trevano-ctl");
    EXPECT_EQ(o.eventsPath, "C:\\Users\\op\\run\\ev.jsonl");
    EXPECT_EQ(o.reportPath, "D:\\r.xml");
}
#endif

// A needle may stand anywhere in the text, so layout and order are free while the wording is
// fixed. The last one holds the version number, so raising the version means changing it here too.
TEST(CommandLine, HelpDescribesTheWholeContract) {
    const std::string help = HelpText("trevano");
    for (const char* needle : {"--headless",
                               "--model",
                               "--device",
                               "--virtual",
                               "--seed",
                               "--tick-ms",
                               "--mounted",
                               "--exit-with",
                               "--events",
                               "--tap",
                               "--replay",
                               "XDG_RUNTIME_DIR",
                               "--start-on-open",
                               "every D for T",
                               "at least D apart",
                               "on measurement COMMAND",
                               "on station P COMMAND",
                               "timestamp",
                               "hostname",
                               "\\xNN",
                               "mount",
                               "dismount",
                               "measure",
                               "quit",
                               "SIGTERM",
                               "SIGHUP",
                               "Exit status",
                               "Trevano 1.0.0.1"}) {
        EXPECT_NE(help.find(needle), std::string::npos) << needle;
    }
}

}  // namespace
