// The JUnit XML report: its shape, its escaping, and a file that is replaced whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/JUnitReport.h"
#include "output/ReportFile.h"

namespace {

// The values reappear in the expected XML: model, seed and tick length in the properties, the
// summary in system-out, and then the timestamp and host name of each suite.
const ReportRun kRun{"Ergoline2.4K P10",    7,        20, "Expectations: 1 passed, 2 failed\n",
                     "2027-01-03T16:33:22", "bench-7"};

// Written out by hand from kRun, so the two must change together. The block is expected in every
// suite, also in one without cases.
const std::string kProperties = R"(    <properties>
      <property name="model" value="Ergoline2.4K P10"/>
      <property name="seed" value="7"/>
      <property name="tick_ms" value="20"/>
    </properties>
)";

TEST(JUnitReport, ASuitePerSourceACasePerExpectation) {
    // The two cases of t/bad.trv are kept apart by one of stdin to show that cases are grouped by
    // source, with suites in order of first appearance. The last number is milliseconds: 1500 + 1
    // gives the suite 1.501, and the 20 of stdin brings the total to 1.521.
    const std::vector<ReportCase> cases{
        {"t/bad.trv", "station H every 3 (line 2)", "t.bad", false, "no H for more than 3", 1500},
        {"stdin", "station W0 within 5", "stdin", true, "", 20},
        {"t/bad.trv", "no station W>200 for 1:00 (line 4)", "t.bad", false, "W250 came at tick 0",
         1},
    };
    EXPECT_EQ(
        JUnitXml(kRun, cases),
        R"xml(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="trevano" tests="3" failures="2" errors="0" time="1.521">
  <testsuite name="t/bad.trv" tests="2" failures="2" errors="0" skipped="0" time="1.501" )xml"
        R"xml(timestamp="2027-01-03T16:33:22" hostname="bench-7">
)xml" + kProperties +
            R"xml(    <testcase name="station H every 3 (line 2)" classname="t.bad" time="1.500">
      <failure message="no H for more than 3" type="expectation">no H for more than 3</failure>
    </testcase>
    <testcase name="no station W&gt;200 for 1:00 (line 4)" classname="t.bad" time="0.001">
      <failure message="W250 came at tick 0" type="expectation">W250 came at tick 0</failure>
    </testcase>
    <system-out>Expectations: 1 passed, 2 failed
</system-out>
  </testsuite>
  <testsuite name="stdin" tests="1" failures="0" errors="0" skipped="0" time="0.020" )xml"
            R"xml(timestamp="2027-01-03T16:33:22" hostname="bench-7">
)xml" + kProperties +
            R"xml(    <testcase name="station W0 within 5" classname="stdin" time="0.020"/>
  </testsuite>
</testsuites>
)xml");
}

// A run without expectations still yields a suite, named after the program, because properties and
// summary have no other place to stand.
TEST(JUnitReport, WithoutExpectationsOneEmptySuiteCarriesTheRun) {
    EXPECT_EQ(JUnitXml(kRun, {}), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="trevano" tests="0" failures="0" errors="0" time="0.000">
  <testsuite name="trevano" tests="0" failures="0" errors="0" skipped="0" time="0.000" )"
                                  R"(timestamp="2027-01-03T16:33:22" hostname="bench-7">
)" + kProperties + R"(    <system-out>Expectations: 1 passed, 2 failed
</system-out>
  </testsuite>
</testsuites>
)");
}

TEST(JUnitReport, TextIsAlwaysWellFormedXml) {
    // Line breaks and tabs must become character references, since an XML parser turns them into
    // blanks inside an attribute. Control characters that XML forbids and bytes that are no UTF-8
    // become U+FFFD, one for each byte: "\xFF\xC3" gives two. The explicit length 3 keeps the zero
    // byte in the input.
    const struct {
        std::string in;
        std::string attribute;
    } cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
        {"line\nnext\ttab\r", "line&#10;next&#9;tab&#13;"},
        {std::string("\x01\x00\x1F", 3), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"虚拟串口", "虚拟串口"},
    };
    for (const auto& c : cases) {
        // The same text goes in as model and as failure message, so both places where an attribute
        // is written are covered.
        const std::string xml =
            JUnitXml({c.in, 0, 1, ""}, {{"stdin", "n", "stdin", false, c.in, 0}});
        EXPECT_NE(xml.find("<property name=\"model\" value=\"" + c.attribute + "\"/>"),
                  std::string::npos)
            << xml;
        EXPECT_NE(xml.find("<failure message=\"" + c.attribute + "\""), std::string::npos) << xml;
    }
}

// CI servers split a class name at its dots into package and class, and keep a case's history by
// it: the same file gives the same name wherever its folder lies.
TEST(JUnitReport, AScenarioClassNameIsItsPathRelativeDottedWithoutExtension) {
    // A path below the working folder loses that folder, and one elsewhere keeps only its file
    // name. Leading ".." parts are dropped. Only the last extension is cut, and dots that remain
    // inside a name become underscores, so stress.v2.trv gives stress_v2 instead of one more
    // package level.
    const struct {
        std::string path;
        std::string workingFolder;
        std::string className;
    } cases[] = {
        {"checks/stress.trv", "/w", "checks.stress"},
        {"./checks/../checks/stress.trv", "/w", "checks.stress"},
        {"stress.trv", "/w", "stress"},
        {"stress", "/w", "stress"},
        {"/agent-7/ws/checks/stress.trv", "/agent-7/ws", "checks.stress"},
        {"/agent-7/ws/checks/stress.trv", "/agent-7/ws/", "checks.stress"},
        {"/elsewhere/checks/stress.trv", "/agent-7/ws", "stress"},
        {"../shared/stress.trv", "/w", "shared.stress"},
        {"checks/stress.v2.trv", "/w", "checks.stress_v2"},
        {"check.d/stress.trv", "/w", "check_d.stress"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScenarioClassName(c.path, c.workingFolder), c.className) << c.path;
    }
    EXPECT_EQ(ScenarioCaseName("station H every 5", 5), "station H every 5 (line 5)");
    // Unlike the class name, the suite name keeps slashes and extension, and a path outside the
    // working folder stays whole.
    EXPECT_EQ(ScenarioSuiteName("/agent-7/ws/checks/stress.trv", "/agent-7/ws"),
              "checks/stress.trv");
    EXPECT_EQ(ScenarioSuiteName("/elsewhere/stress.trv", "/agent-7/ws"), "/elsewhere/stress.trv");
}

// Gives each test its own folder under /tmp. The destructor removes it with its contents, also
// after an ASSERT has ended the test early.
class ReportFileTest : public ::testing::Test {
protected:
    ReportFileTest() {
        // This must be a writable array, because mkdtemp puts the chosen name in place of the X
        // characters.
        char name[] = "/tmp/trevano-report-XXXXXX";
        folder = ::mkdtemp(name);
    }
    ~ReportFileTest() override { std::filesystem::remove_all(folder); }

    // Follows a link and gives an empty text for a file that cannot be opened, so the tests
    // compare with text that is not empty.
    static std::string Read(const std::string& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The order of a directory iterator is unspecified, so a comparison with more than one name
    // would need sorting first.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string folder;
};

TEST_F(ReportFileTest, ReplacesWhatHasTheNameItselfAndLeavesNothingBeside) {
    const std::string path = folder + "/report.xml";
    const std::string target = folder + "/target";
    std::ofstream(target) << "keep";
    // The report's name is a link to another file at first. Writing through it would change
    // target, which must still read "keep" afterwards.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    std::string error;
    ASSERT_TRUE(CheckReplaceable(path, error)) << error;
    ASSERT_TRUE(ReplaceFile(path, "<testsuites/>\n", error)) << error;
    EXPECT_EQ(Read(path), "<testsuites/>\n");
    EXPECT_EQ(Read(target), "keep") << "a link is replaced, never followed";
    struct stat info {};
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The second round replaces a regular file where the first replaced a link.
    ASSERT_TRUE(ReplaceFile(path, "second", error)) << error;
    EXPECT_EQ(Read(path), "second");
    ::unlink(target.c_str());
    // The target was removed just before, so anything beside the report would be a leftover of the
    // replacing.
    EXPECT_EQ(Entries(), std::vector<std::string>{"report.xml"}) << "no temporary file is left";
}

TEST_F(ReportFileTest, APathThatCannotBeWrittenIsRefusedWithItsReason) {
    // Both functions must give the same text, so the early check tells the user what the later
    // write would have told.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {folder, folder + ": is a folder"},
        {folder + "/missing/report.xml", folder + "/missing/report.xml: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CheckReplaceable(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error);
        // Cleared so that ReplaceFile has to set the message itself and cannot pass with the one
        // left by the check.
        error.clear();
        EXPECT_FALSE(ReplaceFile(c.path, "x", error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
