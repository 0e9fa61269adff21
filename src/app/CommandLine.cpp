#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {

enum class OptionId { Headless, Mounted, Model, Device, Virtual, Seed, TickMs, Help, Version };

struct OptionSpec {
    std::string_view name;
    std::string_view shortName;
    OptionId id;
    bool takesValue;
    bool headlessOnly;
};

constexpr std::array<OptionSpec, 9> kOptions{{
    {"--headless", "", OptionId::Headless, false, false},
    {"--mounted", "", OptionId::Mounted, false, true},
    {"--model", "", OptionId::Model, true, true},
    {"--device", "", OptionId::Device, true, false},
    {"--virtual", "", OptionId::Virtual, true, true},
    {"--seed", "", OptionId::Seed, true, true},
    {"--tick-ms", "", OptionId::TickMs, true, true},
    {"--help", "-h", OptionId::Help, false, false},
    {"--version", "-v", OptionId::Version, false, false},
}};

const OptionSpec* FindOption(std::string_view name) {
    const auto* it = std::find_if(kOptions.begin(), kOptions.end(), [name](const OptionSpec& o) {
        return o.name == name || (!o.shortName.empty() && o.shortName == name);
    });
    return it == kOptions.end() ? nullptr : it;
}

std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

struct Parser {
    ParsedCommandLine result;
    bool headless = false;
    bool help = false;
    bool version = false;
    std::vector<std::string_view> headlessOnlyGiven;
    std::vector<OptionId> valuesGiven;

    bool Fail(std::string message) {
        if (result.error.empty()) {
            result.error = std::move(message);
        }
        return false;
    }

    bool Once(const OptionSpec& option) {
        if (std::find(valuesGiven.begin(), valuesGiven.end(), option.id) != valuesGiven.end()) {
            return Fail(std::string(option.name) + " is given more than once");
        }
        valuesGiven.push_back(option.id);
        return true;
    }

    bool TakeNumber(const OptionSpec& option, std::string_view value, std::int64_t min,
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

    bool Apply(const OptionSpec& option, std::string_view value) {
        CommandLine& o = result.options;
        if (option.headlessOnly) {
            headlessOnlyGiven.push_back(option.name);
        }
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
            case OptionId::Help:
                help = true;
                return true;
            case OptionId::Version:
                version = true;
                return true;
            case OptionId::Device:
            case OptionId::Virtual:
                if (value.empty()) {
                    return Fail(std::string(option.name) + " needs a path");
                }
                if (option.id == OptionId::Device) {
                    o.devices.emplace_back(value);
                } else {
                    o.virtualPath = std::string(value);
                }
                return true;
            case OptionId::Model:
                if (!TakeNumber(option, value, 0, 2, number)) {
                    return false;
                }
                o.model = static_cast<std::int32_t>(number);
                return true;
            case OptionId::Seed:
                if (!TakeNumber(option, value, 0, std::numeric_limits<std::uint32_t>::max(),
                                number)) {
                    return false;
                }
                o.seed = static_cast<std::uint32_t>(number);
                return true;
            case OptionId::TickMs:
                if (!TakeNumber(option, value, 1, std::numeric_limits<int>::max(), number)) {
                    return false;
                }
                o.tickMs = static_cast<int>(number);
                return true;
        }
        return true;
    }

    void Run(std::span<const std::string> args) {
        for (std::size_t i = 0; i < args.size() && result.error.empty(); ++i) {
            const std::string_view arg = args[i];
            const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
            const std::string_view name = arg.substr(0, equals);
            const OptionSpec* option = FindOption(name);
            if (option == nullptr) {
                Fail(arg.starts_with('-') ? "unknown option " + std::string(name)
                                          : "unexpected argument '" + std::string(arg) + "'");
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
                if (i + 1 == args.size()) {
                    Fail(std::string(name) + " needs a value");
                    break;
                }
                value = args[++i];
            }
            Apply(*option, value);
        }
        if (result.error.empty()) {
            Decide();
        }
    }

    void Decide() {
        CommandLine& o = result.options;
        if (help) {
            o.action = StartAction::Help;
        } else if (version) {
            o.action = StartAction::Version;
        } else if (!headless) {
            if (!headlessOnlyGiven.empty()) {
                Fail(std::string(headlessOnlyGiven.front()) + " needs --headless");
            }
            o.action = StartAction::Window;
        } else if (o.devices.size() > 1) {
            Fail("--device is given more than once (--headless opens one device)");
        } else if (!o.devices.empty() && o.virtualPath) {
            Fail("--device and --virtual exclude each other");
        } else {
            o.action = StartAction::Headless;
        }
    }
};

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
    Parser parser;
    parser.Run(args);
    return std::move(parser.result);
}

bool RequestsWindow(std::span<const std::string> args) {
    return std::none_of(args.begin(), args.end(), [](std::string_view arg) {
        const std::string_view name = arg.substr(0, arg.find('='));
        const OptionSpec* option = FindOption(name);
        return option != nullptr &&
               (option->id == OptionId::Headless || option->id == OptionId::Help ||
                option->id == OptionId::Version);
    });
}

std::string UsageText(std::string_view program) {
    const std::string p(program);
    return "Usage: " + p + " [--device PATH]...\n" + "       " + p +
           " --headless [--model N] [--device PATH | --virtual PATH] [--seed N]\n" +
           "                [--tick-ms N] [--mounted]\n" + "       " + p + " --help | --version\n";
}

std::string HelpText(std::string_view program) {
    return std::string(kVersionText) +
           ": ergometer simulator for cardiac stress-test stations.\n\n" + UsageText(program) +
           R"(
Without --headless the window starts.
  --device PATH     list PATH among the serial ports (repeatable), e.g. a socat link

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
                    untouched; the symlink is removed at exit
                    Without --device and --virtual a virtual port is made at a default
                    path under $XDG_RUNTIME_DIR (or /tmp).
  --seed N          seed of the random source, 0 to 4294967295 (default: the clock);
                    the same seed and inputs give the same replies
  --tick-ms N       period of the simulation tick in milliseconds, at least 1
                    (default 1000)
  --mounted         the rider is on the bicycle from the start
  -h, --help        show this help
  -v, --version     show the version

Standard output (headless): with a virtual port, its path first, on a line of its own;
then every operation-log line as the window shows it, UTF-8, one per line, flushed per
line. Control characters are escaped so that one log line stays one output line:
\r \n \t, \\ for a backslash, and \xNN for the other bytes 0x00-0x1F and 0x7F and for
the characters U+0080-U+009F (received bytes 0x80-0x9F). Example:
  12:00:05 - Send: B025\r(5 bytes)

Standard input (headless), one word per line:
  mount      put the rider on the bicycle
  dismount   take the rider off the bicycle
  measure    start a blood-pressure measurement
  quit       close the port, remove the symlink and exit
Other words get a message on standard error. The end of the input is not quit: the
simulator keeps running. SIGINT and SIGTERM act as quit.

Exit status:
  0  the window was closed; headless: quit, SIGINT or SIGTERM
  1  the device could not be opened, the virtual port could not be made, the
     device went away or standard output was closed; no display for the window
     (the reason is on standard error)
  2  bad arguments
)";
}
