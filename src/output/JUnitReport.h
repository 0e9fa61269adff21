#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One expectation as a test case of a JUnit XML report.
struct ReportCase {
    std::string suite;      // its source: the scenario file, "socket", "stdin" or "window"
    std::string name;       // the expectation as given
    std::string className;  // FILE:LINE for a scenario line, else the source
    bool passed = false;
    std::string failure;  // the reason, when it failed
    std::uint64_t elapsedMs = 0;
};

// What the report says of the whole run.
struct ReportRun {
    std::string model;
    std::uint32_t seed = 0;
    std::int32_t tickMs = 0;
    std::string summary;  // readable text for the report's system-out
};

// The report as the JUnit schema that CI servers read: a testsuite per source in the order the
// cases first name it, each with the run's properties; the summary in the first suite's
// system-out. Without cases, one empty suite named "trevano" carries the properties and summary.
std::string JUnitXml(const ReportRun& run, const std::vector<ReportCase>& cases);
