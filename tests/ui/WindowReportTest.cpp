// The window's run judged as a headless one is: what a station does over the line settles the
// expectations loaded from the steering panel, closing the window ends the run, and the report
// and the exit status tell the outcome.
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>
#include <utility>

#include "WindowBench.h"
#include "app/CommandLine.h"
#include "app/StationStart.h"
#include "ui/SteeringPanel.h"

namespace {

// Runs one scenario with two expectations through a shown dialog and the bench's station, then
// reads the written report back as XML. The order of calls counts: the options are started before
// the port is opened, the scenario is loaded through the panel, and the station's "H" settles the
// first expectation while the second still waits when the exit button is clicked. EndRunOptions
// comes after the dialog has finished, and the report may exist only from then on. ReadReport
// flattens the XML into ReportCase values keyed by testcase name, so that the test can compare a
// whole case at once.
struct ReportCase {
    QString suite;
    QString classname;
    QString failure;  // empty when it passed
    bool operator==(const ReportCase&) const = default;
};

// {testcase name: its case} and the text of the first system-out; empty when unreadable.
std::pair<std::map<QString, ReportCase>, QString> ReadReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&file);
    std::map<QString, ReportCase> cases;
    QString suite;
    QString current;
    QString systemOut;
    // Malformed XML ends the loop too, because atEnd() turns true on an error; the hasError()
    // check below then discards what was gathered so far.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        // Looks at the element the reader stands on, so it has to be called before the reader
        // moves on. An absent attribute gives an empty string.
        const auto attribute = [&xml](const char* name) {
            return xml.attributes().value(QLatin1String(name)).toString();
        };
        if (xml.name() == u"testsuite") {
            suite = attribute("name");
        } else if (xml.name() == u"testcase") {
            current = attribute("name");
            // The suite is the one opened last. A second testcase of the same name would overwrite
            // the first and show up as a wrong count in the test.
            cases[current] = ReportCase{suite, attribute("classname"), {}};
        } else if (xml.name() == u"failure") {
            // A failure element is nested in its testcase, so `current` still names the case it
            // belongs to.
            cases[current].failure = attribute("message");
        } else if (xml.name() == u"system-out" && systemOut.isEmpty()) {
            systemOut = xml.readElementText();
        }
    }
    if (xml.hasError()) {
        return {};
    }
    return {cases, systemOut};
}

bool Logged(Bench& bench, const QString& part) {
    const std::vector<QString> lines = bench.LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const QString& line) { return line.contains(part); });
}

}  // namespace

class WindowReportTest : public QObject {
    Q_OBJECT

private slots:
    void closingTheWindowSettlesTheWaitingAndWritesTheReport();
};

void WindowReportTest::closingTheWindowSettlesTheWaitingAndWritesTheReport() {
    QTemporaryDir dir;
    CommandLine options;
    options.reportPath = dir.filePath(QStringLiteral("report.xml")).toStdString();
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    CStation& station = dialog.Station();
    QCOMPARE(StartOptions(station, options), kExitOk);
    bench.OpenStation();

    const QString scenario = dir.filePath(QStringLiteral("judge.trv"));
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("expect station H within 5\nexpect station O within 5\n");
    file.close();
    QVERIFY(dialog.Panel().LoadScenario(scenario));
    bench.station.Send("H\r");
    QTRY_COMPARE(bench.station.Received(), std::string("H000\r"));
    QTRY_VERIFY(Logged(bench, QStringLiteral(" - Expect: station H within 5 passed")));
    // The panel shows it with the next second's tick.
    dialog.OnTimer();
    const auto* counts = dialog.Panel().findChild<QLabel*>(QStringLiteral("expectations"));
    // Two expectations were loaded: H has been answered and passed, O has not come yet, hence 1
    // waiting, 1 passed and 0 failed.
    QCOMPARE(counts->text(), QStringLiteral("预期：1 个等待，1 个通过，0 个失败"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("report.xml"))));

    QSignalSpy finished(&dialog, &QDialog::finished);
    bench.Click(kIdExit);
    QCOMPARE(finished.count(), 1);
    // The run itself ended with kExitOk; the expectation that failed at the end turns this into
    // kExitExpectationFailed.
    QCOMPARE(EndRunOptions(station, options, kExitOk), kExitExpectationFailed);
    QVERIFY(
        Logged(bench, QStringLiteral(" - Expect: station O within 5 FAILED: the run ended first")));

    const auto [cases, systemOut] = ReadReport(QString::fromStdString(*options.reportPath));
    QCOMPARE(cases.size(), std::size_t{2});
    // The scenario lies outside the working folder: its class is its file's name.
    QCOMPARE(cases.at(QStringLiteral("station H within 5 (line 1)")),
             (ReportCase{scenario, QStringLiteral("judge"), {}}));
    const ReportCase& failed = cases.at(QStringLiteral("station O within 5 (line 2)"));
    QCOMPARE(failed.suite, scenario);
    QCOMPARE(failed.classname, QStringLiteral("judge"));
    // Tick 1 matches the single OnTimer() call above.
    QVERIFY2(failed.failure.startsWith(QStringLiteral("the run ended first, at tick 1, ")),
             qPrintable(failed.failure));
    QVERIFY2(systemOut.contains(QStringLiteral("Expectations: 1 passed, 1 failed, 0 waiting")),
             qPrintable(systemOut));
    QVERIFY2(systemOut.contains(QStringLiteral("Commands seen: 1 (H 1)")), qPrintable(systemOut));
}

QTEST_MAIN(WindowReportTest)
#include "WindowReportTest.moc"
