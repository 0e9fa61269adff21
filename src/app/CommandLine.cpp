/*
 * Turns the program's arguments into options and a start action, makes the paths among them
 * absolute, and builds the usage and help texts. ParseCommandLine works in two stages through
 * Parser: Run looks each argument up in the kOptions table and stores its value, then Decide,
 * reached only without an error, checks which options go together and picks the action. The first
 * error ends the parse and comes back as text in the result, so callers must look at it before
 * they use the options. MakePathsAbsolute is a separate step on options already parsed.
 * RequestsWindow consults the same table without a parse.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <limits>

#include "app/PortNames.h"
#include "control/ControlCommand.h"
#include "control/RiderWords.h"
#include "output/Utf8Path.h"

namespace {

// Ties a row of kOptions to its case in Parser::Apply, and is the key by which Parser::Once finds
// a repeat. A long and a short name share one row and so one id, which makes "-h --help" a repeat.
enum class OptionId {
    Headless,
    Mounted,
    Model,
    Device,
    Virtual,
    Seed,
    TickMs,
    Control,
    Scenario,
    Events,
    Report,
    Rider,
    ExitWith,
    Language,
    Tap,
    Replay,
    Line,
    Pace,
    StartOnOpen,
    Help,
    Version
};

// One row of the option table. The rows drive Run and Apply, so how an option is written and where
// it is allowed is settled here, while its range and its place in the result are settled in Apply.
struct OptionForm {
    std::string_view name;
    // Empty for an option with no short form.
    std::string_view shortName;
    OptionId id;
    // When true, the value is the text after "=" or else the whole next argument. When false, any
    // "=" is an error, even with nothing after it, as in "--pace=".
    bool takesValue;
    // Only noted while arguments are read, because --headless may still follow; Decide refuses the
    // option once the whole line is known.
    bool headlessOnly;
};

// The count has to match the rows. With too few rows the spare entries would be zero-filled, and
// their empty name would match an empty argument. The order of the rows has no effect on parsing,
// since names are unique and compared whole.
constexpr std::array<OptionForm, 21> kOptions{{
    {"--headless", "", OptionId::Headless, false, false},
    {"--mounted", "", OptionId::Mounted, false, true},
    {"--model", "", OptionId::Model, true, true},
    {"--device", "", OptionId::Device, true, false},
    {"--virtual", "", OptionId::Virtual, true, true},
    {"--seed", "", OptionId::Seed, true, true},
    {"--tick-ms", "", OptionId::TickMs, true, true},
    {"--control", "", OptionId::Control, true, false},
    {"--scenario", "", OptionId::Scenario, true, false},
    {"--events", "", OptionId::Events, true, false},
    {"--rider", "", OptionId::Rider, true, false},
    {"--exit-with", "", OptionId::ExitWith, true, true},
    {"--report", "", OptionId::Report, true, false},
    {"--language", "", OptionId::Language, true, false},
    {"--tap", "", OptionId::Tap, true, true},
    {"--replay", "", OptionId::Replay, true, true},
    {"--line", "", OptionId::Line, true, true},
    {"--pace", "", OptionId::Pace, false, true},
    {"--start-on-open", "", OptionId::StartOnOpen, false, true},
    {"--help", "-h", OptionId::Help, false, false},
    {"--version", "-v", OptionId::Version, false, false},
}};

// Finds the row whose long or short name equals the given one exactly, so abbreviations such as
// "--head" are not accepted. Returns null for an unknown name; otherwise the pointer is into the
// constant table and stays valid for the whole run.
const OptionForm* FindOption(std::string_view name) {
    const auto* it = std::find_if(kOptions.begin(), kOptions.end(), [name](const OptionForm& o) {
        // The test for an empty short name matters for an empty argument: without it "" would
        // equal the missing short name of the first row and be taken as --headless.
        return o.name == name || (!o.shortName.empty() && o.shortName == name);
    });
    return it == kOptions.end() ? nullptr : it;
}

// Reads a plain decimal number and returns it only if it lies from min to max, both included;
// anything else gives nullopt. The 64-bit type leaves room for the largest seed, 4294967295, and
// for telling a value just above it from one in range.
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // Asking for a leading digit shuts out "-5", which from_chars would read for a signed type.
    // The empty test comes first because front() needs at least one character.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A number too large for 64 bits sets ec, and trailing text leaves ptr short of the end: "12x"
    // stops at the "x" and is refused. Leading zeros pass, so "007" is 7.
    if (ec != std::errc{} || ptr != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// The state of a single parse, filled by Run and judged by Decide. Make a new one for each
// argument list, because the flags, the lists and the error are not reset.
struct Parser {
    ParsedCommandLine result;
    // These three are kept out of the options: Decide alone reads them and condenses them into the
    // start action.
    bool headless = false;
    bool help = false;
    bool version = false;
    // Names in the order they were given, so that Decide can report the first one. The views point
    // into kOptions, not into the arguments.
    std::vector<std::string_view> headlessOnlyGiven;
    // The ids already seen, flags without a value included. --device is not entered, since it may
    // be repeated.
    std::vector<OptionId> valuesGiven;

    // Keeps the first error and drops later ones, so the message speaks of the earliest problem.
    // It returns false so that a caller can record the error and give up in one statement.
    bool Fail(std::string message) {
        if (result.error.empty()) {
            result.error = std::move(message);
        }
        return false;
    }

    // Refuses the second use of an option, even with the same value as before. The message gives
    // the long name, also when the short one was typed.
    bool Once(const OptionForm& option) {
        if (std::find(valuesGiven.begin(), valuesGiven.end(), option.id) != valuesGiven.end()) {
            return Fail(std::string(option.name) + " is given more than once");
        }
        valuesGiven.push_back(option.id);
        return true;
    }

    // Reads a number within inclusive bounds and names those bounds in the error. On failure the
    // output is left as it was, so the caller must return before using it.
    bool TakeNumber(const OptionForm& option, std::string_view value, std::int64_t min,
                    std::int64_t max, std::int64_t& out) {
        const auto number = ParseNumber(value, min, max);
        if (!number) {
            return Fail(std::string(option.name) + " needs a whole number from " +
                        std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                        std::string(value) + "'");
        }
        out = *number;
        return true;
    }

    // Accepts one of exactly two words, case included: "Check" is refused where "check" is wanted.
    // The output is set only on success, so an empty optional still means that the option was not
    // given.
    bool TakeWord(const OptionForm& option, std::string_view value, std::string_view first,
                  std::string_view second, std::optional<std::string>& out) {
        if (value != first && value != second) {
            return Fail(std::string(option.name) + " needs " + std::string(first) + " or " +
                        std::string(second) + ", not '" + std::string(value) + "'");
        }
        out = std::string(value);
        return true;
    }

    // Stores one option in the result. The value is empty for options that take none. Failure is
    // reported both by the return value and by the recorded error; Run goes by the error.
    bool Apply(const OptionForm& option, std::string_view value) {
        CommandLine& o = result.options;
        if (option.headlessOnly) {
            headlessOnlyGiven.push_back(option.name);
        }
        // --device is let through each time because the window can list several; Decide enforces
        // the limit of one for headless runs.
        if (option.id != OptionId::Device && !Once(option)) {
            return false;
        }
        std::int64_t number = 0;
        switch (option.id) {
            case OptionId::Headless:
                headless = true;
                return true;
            case OptionId::Mounted:
                o.mounted = true;
                return true;
            case OptionId::Pace:
                o.pace = true;
                return true;
            case OptionId::Line:
                return TakeWord(option, value, "check", "strict", o.lineMode);
            case OptionId::StartOnOpen:
                o.startOnOpen = true;
                return true;
            case OptionId::Help:
                help = true;
                return true;
            case OptionId::Version:
                version = true;
                return true;
            case OptionId::Device:
            case OptionId::Virtual:
            case OptionId::Control:
            case OptionId::Scenario:
            case OptionId::Events:
            case OptionId::Report:
            case OptionId::Tap:
            case OptionId::Replay:
                // An empty path can come from "--events=" or from an empty argument after the
                // name. It is stopped here so that the later steps can take a stored path to be
                // non-empty.
                if (value.empty()) {
                    return Fail(std::string(option.name) + " needs a path");
                }
                if (option.id == OptionId::Device) {
                    o.devices.emplace_back(value);
                } else if (option.id == OptionId::Virtual) {
                    o.virtualPath = std::string(value);
                } else if (option.id == OptionId::Control) {
                    o.controlPath = std::string(value);
                } else if (option.id == OptionId::Scenario) {
                    o.scenarioPath = std::string(value);
                } else if (option.id == OptionId::Report) {
                    o.reportPath = std::string(value);
                } else if (option.id == OptionId::Tap) {
                    o.tapPath = std::string(value);
                } else if (option.id == OptionId::Replay) {
                    o.replayPath = std::string(value);
                } else {
                    // The last branch takes whatever the tests above did not claim, which is
                    // --events today. A new path option added to these cases needs its own branch,
                    // or its value would be stored as the events path.
                    o.eventsPath = std::string(value);
                }
                return true;
            case OptionId::Rider: {
                // The whole value is one text of several words, as in --rider "physio age=60", so
                // the shell has to pass it as a single argument. The error gets the option's name
                // in front to show where the words came from.
                ParsedRider rider = ParseRiderWords(value);
                if (!rider.error.empty()) {
                    return Fail(std::string(option.name) + ": " + rider.error);
                }
                o.physio = rider.physio;
                return true;
            }
            case OptionId::Language:
                return TakeWord(option, value, "zh", "en", o.language);
            case OptionId::Model:
                // The range check makes the cast below lossless, as it does for the other numbers
                // in this switch. A further model would need the upper bound raised here and in
                // the help text.
                if (!TakeNumber(option, value, 0, 2, number)) {
                    return false;
                }
                o.model = static_cast<std::int32_t>(number);
                return true;
            case OptionId::Seed:
                // The upper bound is 4294967295, the whole range of the 32-bit seed, so each
                // accepted number keeps its value in the cast. 0 is a seed like any other and
                // differs from leaving the option out.
                if (!TakeNumber(option, value, 0, std::numeric_limits<std::uint32_t>::max(),
                                number)) {
                    return false;
                }
                o.seed = static_cast<std::uint32_t>(number);
                return true;
            case OptionId::TickMs:
                // The bounds are shared constants, while the help text spells its range out in
                // digits; change both together.
                if (!TakeNumber(option, value, kTickMsMin, kTickMsMax, number)) {
                    return false;
                }
                o.tickMs = static_cast<int>(number);
                return true;
            case OptionId::ExitWith:
                // Starts at 1, so 0 is refused as a process number.
                if (!TakeNumber(option, value, 1, std::numeric_limits<std::int32_t>::max(),
                                number)) {
                    return false;
                }
                o.exitWith = static_cast<std::int32_t>(number);
                return true;
        }
        // Each case above returns by itself, so only an id without a case gets here. Such an
        // option would be accepted and do nothing, so a new id needs a case.
        return true;
    }

    // Walks the arguments by index, because an option may also consume the one after it. The loop
    // ends at the first recorded error. The list must not contain the program's own name, which
    // would be refused as an unexpected argument.
    void Run(std::span<const std::string> args) {
        for (std::size_t i = 0; i < args.size() && result.error.empty(); ++i) {
            const std::string_view arg = args[i];
            // Only long options are split at "=", and only at the first one: "--rider=physio
            // age=60" gives the name "--rider" and the value "physio age=60". "-h=1" stays whole
            // and is not found in the table. Without a "=" the position is npos, and substr then
            // returns the full argument as the name.
            const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
            const std::string_view name = arg.substr(0, equals);
            const OptionForm* option = FindOption(name);
            if (option == nullptr) {
                // A leading "-" decides the wording, so a lone "-" is an unknown option, while
                // "file" or an empty text is an unexpected argument.
                Fail(arg.starts_with('-') ? "unknown option " + std::string(name)
                                          : "unexpected argument '" + std::string(arg) + "'");
                // Set for a stray argument as well as for an unknown option, but not for a known
                // option with a bad or missing value.
                result.unknownOption = true;
                break;
            }
            std::string_view value;
            if (equals != std::string::npos) {
                if (!option->takesValue) {
                    Fail(std::string(name) + " takes no value");
                    break;
                }
                value = arg.substr(equals + 1);
            } else if (option->takesValue) {
                // The name was the last argument, so there is nothing left to take. This test is
                // also what keeps the ++i below within the list.
                if (i + 1 == args.size()) {
                    Fail(std::string(name) + " needs a value");
                    break;
                }
                // Moves the index past the value so that the loop does not read it as an option.
                // The value is taken as it stands, whatever it begins with.
                value = args[++i];
            }
            // The returned bool is not needed here: a failure has recorded an error, which the
            // loop condition sees before the next argument.
            Apply(*option, value);
        }
        // Rules between options are checked only on a line that parsed cleanly, so a misspelt
        // option is reported ahead of a bad combination.
        if (result.error.empty()) {
            Decide();
        }
    }

    // Picks the start action and checks the combinations, now that the order of the arguments no
    // longer matters. The branches form one chain, so at most one rule is reported, and each may
    // rely on those before it having been ruled out. On a headless error the action is left
    // untouched.
    void Decide() {
        CommandLine& o = result.options;
        // Help comes before version, and both before the other rules, so "--help --seed 5" shows
        // the help although --seed needs --headless. A malformed argument still wins over both,
        // since Decide is then not reached.
        if (help) {
            o.action = StartAction::Help;
        } else if (version) {
            o.action = StartAction::Version;
        } else if (!headless) {
            if (!headlessOnlyGiven.empty()) {
                // Names the first such option as it was given: "--seed 5 --mounted" reports
                // --seed. The action is still set below, but the error takes precedence over it.
                Fail(std::string(headlessOnlyGiven.front()) + " needs --headless");
            }
            o.action = StartAction::Window;
        } else if (o.devices.size() > 1) {
            // Several devices are fine for the window, whose list they extend, so the limit is
            // tested only after the window branch.
            Fail("--device is given more than once (--headless opens one device)");
        } else if (!o.devices.empty() && o.virtualPath) {
            Fail("--device and --virtual exclude each other");
        } else if (o.tapPath && !o.devices.empty() && o.devices.front() == *o.tapPath) {
            // --tap carries bytes between the station's port and the ergometer's, so the two ends
            // cannot be one device. front() is the only entry here, because the branch above has
            // ruled out a second one.
            Fail("--tap and --device name the same device");
        } else if (o.lineMode && !o.devices.empty()) {
            // Both modes compare the station's line settings with the ergometer's, and those can
            // be seen only on a virtual port.
            Fail("--line " + *o.lineMode +
                 " needs a virtual port: a device does not show the station's line settings");
        } else if (o.tapPath && o.replayPath) {
            // Each of the two decides who answers the station, the real ergometer or the
            // recording, so only one can hold.
            Fail("--tap and --replay exclude each other");
        } else if (o.startOnOpen && !o.devices.empty()) {
            Fail(
                "--start-on-open needs the virtual port: a device does not show when the "
                "station opens it");
        } else if (PortsAreNames() && o.devices.empty()) {
            // Where ports are names there is no virtual port to fall back on, so a headless run
            // has to name a device. A line with --virtual ends here too, since it has no device.
            Fail(
                "give the port with --device COMn: a virtual port needs a pseudo-terminal, which "
                "Windows does not have (pair two COM ports with a virtual null-modem driver)");
        } else {
            o.action = StartAction::Headless;
        }
    }
};

// The control channel is a socket file here and a named pipe on Windows, whose names are not
// files.
std::string_view ControlHelp() {
    // Each text ends with a newline, because HelpText joins the next option's entry straight onto
    // it. Keep the column widths of the neighbouring entries when editing either one.
    return PortsAreNames()
               ? R"(  --control NAME    take control commands on the named pipe \\.\pipe\NAME (NAME may
                    also be given whole, as \\.\pipe\NAME), open to this user only and
                    to no other machine: one command per line, one reply line each
                    ("ok", "ok <JSON>" for status, or "error: <reason>"); at most 16
                    clients; a NAME already in use, by another program or another
                    Trevano, is refused and left untouched (exit 1)
)"
               : R"(  --control PATH    take control commands on a Unix-domain socket at PATH (mode 0600):
                    one command per line, one reply line each ("ok", "ok <JSON>" for
                    status, or "error: <reason>"); at most 16 clients; an existing PATH
                    that is not a socket left by an earlier run is refused and left
                    untouched; the socket is removed at exit
)";
}

}  // namespace

// Takes the arguments without the program's name and reports problems in the result's error text.
// Paths come back as they were typed; MakePathsAbsolute deals with them afterwards.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
    Parser parser;
    parser.Run(args);
    // The move is spelled out because the result is a member of a local object, and a return
    // statement does not move such a member by itself.
    return std::move(parser.result);
}

// Rewrites relative paths in place against currentFolder, which should itself be absolute for the
// outcome to be. Paths that are already absolute stay exactly as given, so a second call changes
// nothing. Ports and the control path are tidied as text, while ordinary files go through
// absoluteFile, which keeps more of what was typed.
void MakePathsAbsolute(CommandLine& options, const std::string& currentFolder) {
    const auto absolute = [&](std::string& path) {
        if (!PathFromUtf8(path).is_absolute()) {
            // The tidying works on the text alone: with the folder /home/u, "../ports/a" becomes
            // "/home/ports/a" without a look at the disk.
            std::string joined = Utf8OfPath((PathFromUtf8(currentFolder) / PathFromUtf8(path))
                                                .lexically_normal()
                                                .make_preferred());
            // Normalising keeps a final separator, so "ports/" would end in one. It is cut off,
            // except when the separator is the whole path: the root must stay "/" and not become
            // empty.
            if (joined.size() > 1 &&
                joined.back() == static_cast<char>(std::filesystem::path::preferred_separator)) {
                joined.pop_back();
            }
            path = std::move(joined);
        }
    };
    // Where ports are names, a device such as COM3 is not a file, and joining it to a folder would
    // spoil it.
    if (!PortsAreNames()) {
        for (std::string& device : options.devices) {
            absolute(device);
        }
    }
    // Pointers to the members, so that the loop can both rewrite each one and tell by its address
    // which option it is holding.
    for (std::optional<std::string>* path :
         {&options.virtualPath, &options.controlPath, &options.tapPath}) {
        // The control channel and the --tap device are names too on such a system, and are left as
        // typed.
        if (*path &&
            !(PortsAreNames() && (path == &options.controlPath || path == &options.tapPath))) {
            absolute(**path);
        }
    }
    // A file is opened as the system walks its path: ".." after a link leaves the link's target,
    // and a final slash says a folder is meant, so both stay for the open to see.
    const auto absoluteFile = [&](std::string& path) {
        const std::filesystem::path given = PathFromUtf8(path);
        if (given.is_absolute()) {
            return;
        }
        std::filesystem::path joined = PathFromUtf8(currentFolder);
        bool folder = false;
        for (const std::filesystem::path& part : given) {
            // Overwritten for each part, so only the last one counts. A path ending in a slash
            // yields an empty last part, and "." also means a folder. Either is left out of the
            // joined path: "a/./b" under /w gives "/w/a/b", while "a/../b" keeps its "..".
            folder = part.empty() || part == ".";
            if (!folder) {
                joined /= part;
            }
        }
        if (folder) {
            // Appending an empty part adds the final separator back: "logs/" under /w was joined
            // as "/w/logs" and becomes "/w/logs/".
            joined /= "";
        }
        // u8string holds char8_t, a type apart from char, so the UTF-8 bytes are copied over one
        // by one.
        const std::u8string text = joined.make_preferred().u8string();
        path.assign(text.begin(), text.end());
    };
    for (std::optional<std::string>* path :
         {&options.scenarioPath, &options.eventsPath, &options.reportPath, &options.replayPath}) {
        if (*path) {
            absoluteFile(**path);
        }
    }
}

// True unless some argument names --headless, --help or --version in long or short form; an empty
// list therefore means the window. It needs no successful parse and answers for lines that
// ParseCommandLine refuses: "--bogus" asks for the window, "--headless --bogus" does not.
bool RequestsWindow(std::span<const std::string> args) {
    return std::none_of(args.begin(), args.end(), [](std::string_view arg) {
        // Cut at "=" so that "--headless=x" still counts as --headless here, although the parser
        // will refuse it for having a value.
        const std::string_view name = arg.substr(0, arg.find('='));
        const OptionForm* option = FindOption(name);
        return option != nullptr &&
               (option->id == OptionId::Headless || option->id == OptionId::Help ||
                option->id == OptionId::Version);
    });
}

// Builds the short summary that HelpText also embeds. It is written by hand and not drawn from
// kOptions, so a new option has to be added here as well.
std::string UsageText(std::string_view program) {
    const std::string p(program);
    // The second line is padded by the length of the program's name, so its options start under
    // those of the first: for "trevano" that is 7 spaces for "Usage: " plus 7 more.
    return "Usage: " + p + " [--device PATH]... [--control PATH] [--scenario FILE] [--rider R]\n" +
           "       " + std::string(p.size(), ' ') +
           " [--language zh|en] [--events PATH] [--report PATH]\n" + "       " + p +
           " --headless [--model N] [--device PATH | --virtual PATH] [--seed N]\n" +
           "                [--tick-ms N] [--mounted] [--control PATH] [--scenario FILE]\n" +
           "                [--rider R] [--exit-with PID] [--events PATH] [--report PATH]\n" +
           "                [--tap DEVICE | --replay FILE] [--start-on-open] [--line MODE]\n" +
           "                [--pace]\n" + "       " + p + " --help | --version\n";
}

// Assembles the full help from the version, the usage summary, the control entry for this platform
// and fixed text. The ranges, defaults and exit codes in it are typed out by hand, so a change to
// a bound in Parser::Apply has to be repeated here.
std::string HelpText(std::string_view program) {
    // The fixed parts are raw strings: "\r" and "\xNN" print as written, and line breaks and
    // indentation appear exactly as they stand. The newline right after the opening bracket makes
    // the blank line below the usage. A closing bracket directly followed by a double quote would
    // end the string, so the wording has to avoid that pair.
    return std::string(kVersionText) +
           ": ergometer simulator for cardiac stress-test stations.\n\n" + UsageText(program) +
           R"(
Without --headless the window starts.
  --device PATH     list PATH among the serial ports (repeatable), e.g. a socat link
  --language zh|en  the window's texts in Chinese or English for this run (default: the
                    choice saved from the context menu's 语言 / Language, else Chinese);
                    the operation log and headless output are never translated

In both modes:
)" + std::string(ControlHelp()) +
           R"(  --scenario FILE   run the control commands of FILE: lines without "at T" before the
                    port opens, "at T COMMAND" right after the tick that reaches T (a
                    tick count, M:SS or H:MM:SS at one tick a second); a bad line is
                    refused before the port opens ("FILE:LINE: reason", exit 2), and so
                    is anything but a regular file of at most 16 MiB ("FILE: reason")
  --events PATH     write every event of the run to PATH as JSON Lines, one object a
                    line: the run first ("run": version, model, seed, tick_ms, rider),
                    then "recv", "send", "ctrl" and "fault" for each such log line
                    ("send" with the fault and what went on the line where a fault acted),
                    "measurement" (systolic, diastolic), "port" (opened, closed, hung up,
                    back, lost; "side":"bike" when the ergometer of --tap is lost),
                    "station" (opened, closed: the station opened or closed the virtual
                    port) and "line" (station, ergometer: both settings, each time line
                    check or strict logs a change); each with "type", "time" (ISO 8601,
                    milliseconds and offset), "ms" (monotonic since the start) and
                    "tick"; a PATH that cannot be written is refused (exit 1), and
                    events lost later (a full disk) are told when the run ends (exit 1)
  --report PATH     when the run ends, write a JUnit XML report to PATH: a testsuite
                    per source of expectations (the scenario file, stdin, the socket)
                    with the run's start as timestamp and the hostname, a testcase
                    each (name: the expectation and its line, as station H every 5
                    (line 5); classname: the scenario's path relative to the folder
                    started in, folders as dots, no extension, checks.stress for
                    checks/stress.trv, or the source), the failure's reason, the time,
                    the run's model, seed and tick period, and a summary of the traffic
                    (simulated ticks and wall-clock ms apart); with --tap or
                    --replay the summary ends with, per command letter, how many were
                    seen, answered by the bike, answered alike and differently (the
                    first 3 differences as Diff lines show them), and the median and
                    95th percentile reply time of the bike and of Trevano (the
                    simulator in shadow, which answers at once; the replay, whose bike
                    is the recording); written beside PATH and renamed over it, so no
                    reader sees half of it; a PATH that cannot be written is refused
                    before the port opens and the window shows (exit 1)
  --rider R         the rider: "uniform" (default), heart rate, cadence and blood pressure
                    drawn at random whatever the load; or "physio", a rider whose heart
                    rate, blood pressure and cadence answer the load (docs/rider.md, in
                    /usr/share/doc/trevano when installed, in the sources), with
                    the words of the rider command, e.g. --rider "physio age=60"

Headless mode runs the same simulator without a window, for automated station tests:
  --headless        run without a window
  --model N         ergometer model, 0, 1 or 2 (default 0):
                      0 Ergoline2.4K P10    2400 baud, P10 dialect
                      1 Ergosana4.8K P10    4800 baud, P10 dialect
                      2 Ergometrics2.4K P3  2400 baud, P3 dialect
  --device PATH     open this serial device (a real port or a pseudo-terminal such as
                    a socat link) at the model's baud rate, 8N1
  --virtual PATH    create a virtual port and make PATH a symlink to its station side;
                    an existing PATH that is not our own symlink is refused and left
                    untouched; the symlink and its lock file PATH.lock are removed at exit
                    Without --device and --virtual a virtual port is made at a default
                    path under $XDG_RUNTIME_DIR (or /tmp/runtime-$USER) when that folder
                    is the user's own; otherwise give --virtual PATH.
  --seed N          seed of the random source, 0 to 4294967295 (default: the clock);
                    the same seed and inputs give the same replies
  --tick-ms N       period of the simulation tick in milliseconds, 1 to 3600000
                    (default 1000)
  --mounted         the rider is on the bicycle from the start
  --start-on-open   simulated time starts with the station: no tick runs by itself (status
                    shows tick 0, resume does not start it) and the scenario's "at" lines
                    wait until the station first opens the virtual port; refused with
                    --device, whose opening cannot be seen (exit 2)
  --exit-with PID   end as on SIGTERM when the process PID ends, however it ends: a
                    test runner that gives its own PID leaves no simulator behind,
                    even when it is killed
  --tap DEVICE      sit between the station and a real ergometer at DEVICE (opened at
                    the model's baud rate, 8N1): the station's bytes go to DEVICE and
                    the ergometer's to the station, unchanged and at once, and nothing
                    of Trevano's own goes to DEVICE; the log shows the station's
                    commands as "Recv" lines and each reply of the ergometer as a "Dev"
                    line with its byte count; the station connects as usual (--virtual
                    or --device); DEVICE going away ends the run (exit 1), with the
                    "port" event (lost, "side":"bike"); the
                    simulator hears the same commands and answers nobody, and where
                    its reply differs in form from the ergometer's, or only one of
                    them answers, "HH:MM:SS - Diff: <command>: bike <reply>, Trevano
                    <reply>" says so, a missing reply as (no reply); the faults act
                    on the ergometer's replies toward the station; the commands that
                    set the rider's values are refused ("values come from the bike");
                    with --events the "Dev" and "Diff" lines are "dev" (text, bytes)
                    and "diff" (command, bike, trevano) events; status has "mode":"tap"
                    and the simulator's values under "shadow"
  --replay FILE     answer the station from FILE, the events of a --tap run with
                    --events, instead of the simulation: the n-th occurrence of a
                    command text gets the ergometer's n-th answer to that text (the
                    last one again once they run out), each reply as long after the
                    command as it came then, logged as a "Send" line; a command the
                    recording never saw gets no reply and "HH:MM:SS - Diff: <command>:
                    not in the recording"; the faults act as on the simulator's
                    replies; status has "mode":"replay" and the simulator's values
                    under "shadow"; a FILE that is not a recording is refused before the
                    port opens ("FILE:LINE: reason", exit 2)
  --line MODE       hold the station's line against the ergometer's, MODE check or
                    strict (see The line); refused with --device (exit 2)
  --pace            replies at the wire's pace of the model's baud rate (see The line)
  -h, --help        show this help
  -v, --version     show the version

Standard output (headless): with a virtual port, its path first, on a line of its own;
then every operation-log line as the window shows it, UTF-8, one per line, flushed per
line. The port's number in the first log line is COM1 for a virtual port; a device gets
the number the window shows for it, or COM1. A headless run saves no settings. Control characters are escaped so that one log line stays one output line:
\r \n \t, \\ for a backslash, and \xNN for the other bytes 0x00-0x1F and 0x7F and for
the characters U+0080-U+009F (received bytes 0x80-0x9F). Example:
  12:00:05 - Send: B025\r(5 bytes)

Control commands, one per line, on standard input (headless), the control socket and
in scenario files; "#" starts a comment:
  mount, dismount        put the rider on the bicycle, take the rider off
  measure                start a blood-pressure measurement
  quit                   close the port, remove the symlink and exit
  hr N | hr auto         pin the heart rate at N bpm (0 to 300) / back to the simulation
  cadence N | cadence auto
                         pin the cadence at N r/min (0 to 200); 0 while mounted is a
                         rider who stopped pedalling
  bp SYS/DIA | bp none | bp auto
                         the next measurements end with SYS/DIA mmHg (0 to 300) / with no
                         value (999/999, a failed cuff) / with the simulation's own values
  pause, resume          stop / restart the simulation tick (the line keeps answering)
  step [N]               run N ticks now (1 to 1000000, default 1), also while paused
  tick MS                tick period in ms (1 to 3600000)
  mute on | mute off     the ergometer stops answering / answers again
  delay MS               every reply leaves MS ms later (0 to 60000, 0 is off)
  drop P, corrupt P      each reply is lost / has one byte changed with P percent chance
  noise N                send N random bytes to the station now (1 to 65536)
  hangup [S]             drop the line (the station sees a hang-up); the port comes back
                         at the same path after S seconds (0 to 3600, default 1)
  faults off             mute, delay, drop and corrupt off
  rider uniform | rider physio [age=N] [weight=KG] [rest=BPM] [fitness=WATTS]
        [bp=SYS/DIA] [response=normal|hypertensive]
                         the rider as --rider; a physiological rider starts at rest
                         (defaults: age=50 weight=75 rest=70 fitness=200 bp=120/80
                         response=normal)
  expect station P within D | expect no station P for D | expect station P every D
                         the station must send a command matching P within D / must
                         send none for D / must never leave more than D between two
                         from now until the run ends; P is a command letter (case
                         counts), optionally with N, <N, <=N, >N, >=N or N-M on its
                         number (W0, W>200, X>=150); D is simulated time as in "at"
                         (ticks, M:SS, H:MM:SS) or wall-clock time (500ms, 30s)
  expect station P every D for T
                         as every, for T only: passes once T has gone by without a gap
                         over D
  expect station P at least D apart
                         two commands matching P must never come closer than D
  expect reopen within D the station must open the virtual port again within D
  expect line matches    every byte of the station must come at the ergometer's line
                         settings; fails at the first that does not, passes at the end
  line off | line check | line strict
                         hold the station's line against the ergometer's, as --line
  pace on | pace off     replies at the wire's pace, as --pace
  on measurement COMMAND | on station P COMMAND
                         run COMMAND (any command but on, typically an expect) each
                         time a blood-pressure measurement ends / the station sends a
                         command matching P; logged with the trigger's source; in a
                         scenario also after "at T" (from T on); a refused firing is
                         said on standard error; at most 1000 triggers
  status                 the state as one line of JSON (with --tap or --replay, "mode"
                         and the simulator's values under "shadow": not the bike's)
Each outcome is logged as "HH:MM:SS - Expect: <expectation> passed" or "... FAILED:
<why>", each duration as written with its clock, as 1:30 (simulated) or 500ms (wall
clock), each moment with its clock, as at tick 12, 0.300 s wall time after it was set;
at the end of the run (the window's: when it closes), "within", "reopen" and "every ...
for" still waiting fail.
Each command carried out is logged as "HH:MM:SS - Ctrl: <command>"; a reply that a
fault holds back or changes gets a "Fault" line. On standard input each command is
acknowledged on standard error, and a line longer than 4096 bytes is refused whole, as
on the control socket; the end of the input is not quit: the simulator keeps running. SIGINT, SIGTERM and SIGHUP act as quit, also while nobody reads standard
output (what it cannot take then is dropped).

The line: on a virtual port Trevano sees the speed and stop bits the station has set,
when it opens the port and when its bytes come; it cannot see data bits and parity (a
pseudo-terminal always carries 8 bits without parity), so every line reads as 8N. The
real ergometer's line is its model's baud rate, 8N1. With "line check" each change of
the station's settings to or from the ergometer's is logged, with a "line" event:
  12:00:05 - Line: the station's line is 9600 8N1, the ergometer's 2400 8N1
  12:00:09 - Line: the station's line matches the ergometer's 2400 8N1
With "line strict" bytes at other settings are also not understood, as on the bike:
logged as "Recv", then "HH:MM:SS - Line: N bytes at 9600 8N1 not understood", and not
answered or seen by expectations. A device does not show the other side's settings:
there "line check", "line strict" and "expect line matches" are refused. status shows
"station":{"open":true|false,"line":"2400 8N1"|null}. With "pace on" each byte of a
reply reaches the station when its last bit would have on the wire (10 bits a byte at
the model's baud rate), the first a byte time after the command's last byte: "B\r" and
"B025\r" take 29 ms at 2400 baud; "delay" adds to that.

Exit status:
  0  the window was closed; headless: quit, SIGINT, SIGTERM, SIGHUP or the end of the
     process of --exit-with
  1  the device could not be opened, the virtual port could not be made or has no
     default path, the control socket could not be made, the device went away (or the
     port did not come back after a hang-up), the ergometer of --tap could not be opened
     or went away, standard output was closed, the process of --exit-with is not
     running, events of --events were lost, or the report of --report could not be
     written; no display for the window (the reason is on standard error)
  2  bad arguments, a scenario file with an error, or a --replay FILE that is not a
     recording
  3  an expectation failed (1 and 2 come first)
)";
}
