#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Version.h"
#include "engine/rider/PhysioRider.h"

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitExpectationFailed = 3;

inline constexpr int kDefaultTickMs = 1000;

enum class StartAction { Window, Headless, Help, Version };

struct CommandLine {
    StartAction action = StartAction::Window;
    std::int32_t model = 0;
    // Window: extra devices to list. Headless: at most one, the device to open.
    std::vector<std::string> devices;
    std::optional<std::string> virtualPath;
    std::optional<std::string> controlPath;   // the control socket
    std::optional<std::string> scenarioPath;  // a scenario file
    std::optional<std::string> eventsPath;    // the event stream's file
    std::optional<std::string> reportPath;    // the JUnit report's file
    std::optional<std::string> tapPath;       // the real ergometer to tap
    std::optional<std::string> replayPath;    // a tap run's events to answer from
    std::optional<std::uint32_t> seed;        // none: seeded from the clock
    std::optional<PhysioProfile> physio;      // none: the uniform draws
    std::optional<std::int32_t> exitWith;     // the process whose end ends the run
    std::optional<std::string> language;      // the window's, "zh" or "en"; none: saved
    int tickMs = kDefaultTickMs;
    bool mounted = false;
    std::optional<std::string> lineMode;  // "check" or "strict"; none: the line is not checked
    bool pace = false;                    // replies at the wire's pace
    // The tick waits for the station's first opening of the virtual port.
    bool startOnOpen = false;
};

struct ParsedCommandLine {
    CommandLine options;
    std::string error;  // empty when the arguments are valid
    // The error is an option we do not know, which may be one of Qt's own (-platform, ...).
    bool unknownOption = false;
};

// The arguments behind the program's name.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

// Makes the relative paths of `options` absolute against `currentFolder`, so that the program
// opens, shows and saves the same path whatever folder it was started from (a bare name would
// otherwise be taken for a device name under /dev). Paths given absolute stay as they are.
void MakePathsAbsolute(CommandLine& options, const std::string& currentFolder);

// True unless the arguments ask for something other than the window (headless, help, version).
// The window's application must exist before its arguments are parsed, since it takes Qt's own
// options (-platform, -style, ...) out of them.
bool RequestsWindow(std::span<const std::string> args);

std::string UsageText(std::string_view program);
std::string HelpText(std::string_view program);
