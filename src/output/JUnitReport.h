#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One expectation as a test case of a JUnit XML report.
struct ReportCase {
    std::string suite;      // its source: ScenarioSuiteName of the scenario file, or "socket",
                            // "stdin" or "window"
    std::string name;       // the expectation as given, with its line for a scenario's
    std::string className;  // ScenarioClassName of the scenario file, else the source
    bool passed = false;
    std::string failure;  // the reason, when it failed
    std::uint64_t elapsedMs = 0;
};

// What the report says of the whole run.
struct ReportRun {
    std::string model;
    std::uint32_t seed = 0;
    std::int32_t tickMs = 0;
    std::string summary;         // readable text for the report's system-out
    std::string timestamp = {};  // when the run started: local time, ISO 8601 without a zone
    std::string hostname = {};
};

// The scenario file's path relative to `workingFolder` when it lies inside it, else as it is.
std::string ScenarioSuiteName(std::string_view path, std::string_view workingFolder);

// The scenario file's path as given, as a class name that stays the same wherever the file's
// folder lies and that CI servers split at its dots into package and class: relative (an absolute
// path taken relative to `workingFolder` when it lies inside it, else its file name alone), no
// extension, folders joined by dots, a dot inside a name as an underscore. "checks/stress.trv"
// is "checks.stress".
std::string ScenarioClassName(std::string_view path, std::string_view workingFolder);

// A case's name: the expectation as given, and for a scenario line its line.
std::string ScenarioCaseName(std::string_view expectation, int line);

// The report as the JUnit schema that CI servers read: a testsuite per source in the order the
// cases first name it, each with the run's properties; the summary in the first suite's
// system-out. Without cases, one empty suite named "trevano" carries the properties and summary.
std::string JUnitXml(const ReportRun& run, const std::vector<ReportCase>& cases);
