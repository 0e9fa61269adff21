// The station's traffic summary, fed by a station on the real virtual port.
#include <QRegularExpression>

#include "IoSupport.h"
#include "station/qt/Station.h"

namespace {

// Runs one station session on a real pseudo-terminal: open, two commands with stray bytes between
// them, close, hang-up, open again. Each step waits for its effect before the next starts, because
// the counts in the final text depend on the order in which the port sees them.
TEST(StationTraffic, TheSummaryFollowsTheStationThroughAHangUp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("trevano-tty"));
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CPortCatalog catalog(settings, {}, linkPath);
    CapturingLog log;
    RecordingBeeper beeper;
    CStation station(catalog, log, beeper, 1, 60000);
    // Until SummariseTraffic is called the summary is empty, so the call has to come before any
    // traffic that should be counted.
    EXPECT_EQ(station.TrafficSummary(), "");
    station.SummariseTraffic();
    std::vector<bool> told;
    QObject::connect(&station, &CStation::stationPortChanged,
                     [&](bool open) { told.push_back(open); });
    bool virtualPortOpened = false;
    // The catalog may list other ports as well, so only the one marked virtual is opened.
    for (const NumberedPort& port : catalog.Ports()) {
        if (port.isVirtual) {
            virtualPortOpened = station.Open(port, [](std::string_view) {}) == OpenAttempt::Opened;
        }
    }
    ASSERT_TRUE(virtualPortOpened);

    Station first;
    ASSERT_TRUE(first.Open(linkPath));
    // The hex escape ends before H, which is no hex digit, so the line carries W100, the two stray
    // bytes 1 and 2, then H. Only H is answered here.
    ASSERT_TRUE(first.Send("W100\r\x01\x02H\r"));
    EXPECT_EQ(first.ReadReply().substr(0, 1), "H");
    first.Close();
    // The close must be told before the hang-up, or it could not be counted as the station's own.
    ASSERT_TRUE(WaitFor([&] { return told == std::vector<bool>{true, false}; }));

    ASSERT_TRUE(station.Controller().Execute("hangup 0", SourceOfKind("stdin")).ok);
    ASSERT_TRUE(
        WaitFor([&] { return station.TrafficSummary().find("Hang-up 1") != std::string::npos; }));
    Station second;
    ASSERT_TRUE(second.Open(linkPath));
    // The third entry is the second opening, which completes the hang-up's line in the summary.
    ASSERT_TRUE(WaitFor([&] { return told.size() == 3; }));

    const QString text = QString::fromStdString(station.TrafficSummary());
    // The pattern is anchored, so an extra or missing line fails; only the wall time may vary.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(QStringLiteral(
        "Commands seen: 2 \\(H 1, W 1\\)\n"
        "Bytes that never became a command: 2\n"
        "Replies sent: 1, lost to faults: 0\n"
        "Gaps between queries \\(median, 95th percentile, longest\\):\n"
        "  H: one query, no gap\n"
        "Station opened the port 2 times, closed it 1 time\n"
        "Hang-up 1: the station opened the port again 0 ticks simulated \\(\\d+ ms wall time\\) "
        "after it came back\n")));
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
    station.Stop();
}

}  // namespace
