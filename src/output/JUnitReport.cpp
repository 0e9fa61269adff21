/*
 * Builds a JUnit XML report in one string, and the suite, class and case names that go into it.
 * `JUnitXml` groups the cases with `Suites`, adds up the totals, then writes each suite with its
 * properties and cases. Names, failure reasons and the summary pass through `Escaped`, for
 * attributes by way of `Attribute`. `ScenarioSuiteName` and `ScenarioClassName` share `Inside`,
 * which compares paths by their text, so links are not followed.
 */
#include "output/JUnitReport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/json/Utf8.h"
#include "output/Utf8Path.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// `text` as XML 1.0 character data or attribute value: markup escaped, line ends kept in text
// and as references in attributes, and what XML cannot hold (other control bytes, bytes that
// are no UTF-8) as U+FFFD.
std::string Escaped(std::string_view text, bool attribute) {
    std::string out;
    while (!text.empty()) {
        // Length 0 stands for bytes that are no UTF-8. One byte is replaced and the scan resumes
        // at the next, so a broken sequence can give several U+FFFD.
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        // The first byte is enough for the tests below: in a longer sequence it is 0x80 or above,
        // so the character reaches the last branch and is copied whole.
        const char c = text[0];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if ((c == '\n' || c == '\r' || c == '\t') && attribute) {
            // An XML parser turns a raw line end or tab in an attribute into a space; as a numeric
            // reference, 10 for a line feed, it survives.
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            out += kReplacement;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string Attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + Escaped(value, true) + "\"";
}

std::string Seconds(std::uint64_t ms) {
    char text[32];
    // The remainder is padded to three digits, so 1050 ms gives "1.050" and not "1.50".
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// Points into the caller's `cases`, so that vector must outlive the suites and stay unchanged
// meanwhile.
struct Suite {
    std::string name;
    std::vector<const ReportCase*> cases;
    std::size_t failures = 0;
    std::uint64_t elapsedMs = 0;
};

std::vector<Suite> Suites(const std::vector<ReportCase>& cases) {
    std::vector<Suite> suites;
    for (const ReportCase& c : cases) {
        // Looked up anew for each case, as `emplace_back` may move the suites and leave an older
        // pointer dangling.
        Suite* suite = nullptr;
        for (Suite& known : suites) {
            if (known.name == c.suite) {
                suite = &known;
            }
        }
        if (suite == nullptr) {
            suite = &suites.emplace_back(Suite{c.suite, {}, 0, 0});
        }
        suite->cases.push_back(&c);
        suite->failures += c.passed ? 0 : 1;
        suite->elapsedMs += c.elapsedMs;
    }
    // `JUnitXml` writes the properties and the summary inside a suite, so a run without cases
    // needs one to hold them.
    if (suites.empty()) {
        suites.push_back(Suite{"trevano", {}, 0, 0});
    }
    return suites;
}

}  // namespace

namespace {

// `path` relative to `workingFolder` when it lies inside it; none when it lies outside.
std::optional<std::filesystem::path> Inside(std::string_view path, std::string_view workingFolder) {
    namespace fs = std::filesystem;
    const fs::path given = PathFromUtf8(path).lexically_normal();
    // A relative path counts as inside without a look at `workingFolder`, even one that starts
    // with ".."; `ScenarioClassName` drops such parts later.
    if (!given.is_absolute()) {
        return given;
    }
    const fs::path inside =
        given.lexically_relative(PathFromUtf8(workingFolder).lexically_normal());
    // An empty result means that no relative path exists, as between two Windows drives. A leading
    // ".." means that the file lies outside the folder.
    if (inside.empty() || *inside.begin() == "..") {
        return std::nullopt;
    }
    return inside;
}

}  // namespace

std::string ScenarioSuiteName(std::string_view path, std::string_view workingFolder) {
    const auto inside = Inside(path, workingFolder);
    return inside ? Utf8OfPath(*inside) : std::string(path);
}

std::string ScenarioClassName(std::string_view path, std::string_view workingFolder) {
    namespace fs = std::filesystem;
    const fs::path relative =
        Inside(path, workingFolder).value_or(PathFromUtf8(path).lexically_normal().filename());
    std::vector<std::string> parts;
    // `relative_path` leaves out a root, which a Windows path such as "\checks\a.trv" has without
    // being absolute.
    for (const fs::path& part : relative.relative_path()) {
        if (part != ".." && part != "." && !part.empty()) {
            parts.push_back(Utf8OfPath(part));
        }
    }
    if (!parts.empty()) {
        // The extension has to go before dots become underscores, or it could no longer be told
        // from the name: "v1.2/a.b.trv" gives "v1_2.a_b".
        parts.back() = Utf8OfPath(PathFromUtf8(parts.back()).stem());
    }
    std::string name;
    for (std::string& part : parts) {
        std::replace(part.begin(), part.end(), '.', '_');
        name += (name.empty() ? "" : ".") + part;
    }
    return name;
}

std::string ScenarioCaseName(std::string_view expectation, int line) {
    return std::string(expectation) + " (line " + std::to_string(line) + ")";
}

std::string JUnitXml(const ReportRun& run, const std::vector<ReportCase>& cases) {
    const std::vector<Suite> suites = Suites(cases);
    // The totals stand in the opening tag, so they are added up before any suite is written.
    std::size_t failures = 0;
    std::uint64_t elapsedMs = 0;
    for (const Suite& suite : suites) {
        failures += suite.failures;
        elapsedMs += suite.elapsedMs;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
                      Attribute("name", "trevano") +
                      Attribute("tests", std::to_string(cases.size())) +
                      Attribute("failures", std::to_string(failures)) + Attribute("errors", "0") +
                      Attribute("time", Seconds(elapsedMs)) + ">\n";
    for (std::size_t i = 0; i < suites.size(); ++i) {
        const Suite& suite = suites[i];
        // Errors and skipped are fixed at 0, since a `ReportCase` knows only passed or failed.
        xml += "  <testsuite" + Attribute("name", suite.name) +
               Attribute("tests", std::to_string(suite.cases.size())) +
               Attribute("failures", std::to_string(suite.failures)) + Attribute("errors", "0") +
               Attribute("skipped", "0") + Attribute("time", Seconds(suite.elapsedMs)) +
               Attribute("timestamp", run.timestamp) + Attribute("hostname", run.hostname) + ">\n";
        xml += "    <properties>\n";
        xml +=
            "      <property" + Attribute("name", "model") + Attribute("value", run.model) + "/>\n";
        xml += "      <property" + Attribute("name", "seed") +
               Attribute("value", std::to_string(run.seed)) + "/>\n";
        xml += "      <property" + Attribute("name", "tick_ms") +
               Attribute("value", std::to_string(run.tickMs)) + "/>\n";
        xml += "    </properties>\n";
        for (const ReportCase* c : suite.cases) {
            xml += "    <testcase" + Attribute("name", c->name) +
                   Attribute("classname", c->className) + Attribute("time", Seconds(c->elapsedMs));
            if (c->passed) {
                xml += "/>\n";
                continue;
            }
            xml += ">\n      <failure" + Attribute("message", c->failure) +
                   Attribute("type", "expectation") + ">" + Escaped(c->failure, false) +
                   "</failure>\n    </testcase>\n";
        }
        // `Suites` returns at least one suite, so the summary is written exactly once.
        if (i == 0) {
            xml += "    <system-out>" + Escaped(run.summary, false) + "</system-out>\n";
        }
        xml += "  </testsuite>\n";
    }
    return xml + "</testsuites>\n";
}
