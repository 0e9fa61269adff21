// What the window offers beyond its main dialog: the steering panel, the trend chart and the
// operation log's export, each through its controls found by object name.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QMessageBox>
#include <QPointer>
#include <QScatterSeries>
#include <QSet>
#include <QSpinBox>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "WindowBench.h"
#include "ui/OperationLogView.h"
#include "ui/SteeringPanel.h"
#include "ui/TrendChart.h"

namespace {

// A test here makes its own Bench, starts the dialog and acts on it as a user or a script would:
// by clicks on panel controls, scenario files, lines sent to the control socket or menu actions.
// Effects are read back from the controller, the panel's labels, the chart's series and the log,
// so that these are held to one another. Simulated time moves when a test calls OnTimer(), one
// tick per call, which lets hours pass quickly. Saving the log opens modal windows that hold up
// the caller, so ModalAnswers must be set up before the action is triggered.
CController& ControllerOf(Bench& bench) { return bench.Dialog().Station().Controller(); }

// Searches everything below the panel for a child that has both this object name and the type T.
// The result is null when either does not fit, so both must match what the panel creates.
template <typename T = QWidget>
T* PanelControl(Bench& bench, const char* name) {
    return bench.Dialog().Panel().findChild<T*>(QLatin1String(name));
}

QString PanelText(Bench& bench, const char* name) {
    return PanelControl<QLabel>(bench, name)->text();
}

// The command of the operation log's last "Ctrl" line.
QString LastCommand(Bench& bench) {
    // The lines are searched from the newest back, and what follows the marker is returned:
    // "12:00:01 - Ctrl: hr 140" gives "hr 140". An empty result means that no command was logged
    // at all, which the tests use to show that nothing was issued.
    const QString marker = QStringLiteral(" - Ctrl: ");
    const std::vector<QString> lines = bench.LogLines();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (const qsizetype at = line->indexOf(marker); at >= 0) {
            return line->mid(at + marker.size());
        }
    }
    return {};
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A script's connection to the control socket: it sends lines and stays connected, without
// reading the replies, until it goes out of scope; the window answers whether or not anybody
// reads.
class SocketScript {
public:
    // A failed connection is not reported here; it is kept in m_connected and makes every later
    // Send() return false.
    explicit SocketScript(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Zeroed first: the copy below brings only the bytes of the path, and the zeros left
        // behind them end it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(),
                    static_cast<std::size_t>(encoded.size()));
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocketScript() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close the same one a second time.
    SocketScript(const SocketScript&) = delete;
    SocketScript& operator=(const SocketScript&) = delete;

    // False when the lines could not be sent.
    bool Send(const std::string& lines) const {
        // Without MSG_NOSIGNAL, writing to a connection the window has closed would raise SIGPIPE
        // and end the whole test program; with it, send() returns -1. A partly sent text counts as
        // a failure too, since the lengths are compared.
        return m_connected && ::send(m_fd, lines.data(), lines.size(), MSG_NOSIGNAL) ==
                                  static_cast<ssize_t>(lines.size());
    }

private:
    int m_fd;
    bool m_connected = false;
};

// Returns the path whether or not the file could be written, so a failure shows where the caller
// uses the file.
QString WriteFile(const QTemporaryDir& dir, const char* name, const char* content) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
    return path;
}

// The text for an unreadable file keeps it from being taken for an empty one in a comparison.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Uses lstat() so that a link gives its own permission bits and not those of its target. The
// result is 0 when nothing is at the path.
mode_t PermissionsOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Answers the modal windows that come up, in turn, each with the next answer. An answer returns
// false for a window it did not expect; that window, one that comes when no answer is left and
// one still open seconds after its answer are closed and named in `unexpected`, so that no
// window can hold the test up.
class ModalAnswers {
public:
    using Answer = std::function<bool(QWidget*)>;

    explicit ModalAnswers(std::vector<Answer> answers) : m_answers(std::move(answers)) {
        // A modal window runs an event loop of its own while the code that opened it waits, so the
        // timer goes on firing and can answer from within that loop.
        QObject::connect(&m_poll, &QTimer::timeout, [this] { AnswerNext(); });
        m_poll.start(kPollMs);
    }
    // Counts the answers handed out, not those that were accepted. A refused answer is recorded in
    // `unexpected`, so a test has to check both.
    bool AllGiven() const { return m_next == m_answers.size(); }

    QStringList unexpected;

private:
    static constexpr int kPollMs = 10;
    static constexpr int kClosedWithinMs = 5000;

    void AnswerNext() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        // The window was met on an earlier poll and its answer has been handed out. Without this
        // check a window that stays open for 50 ms would use up about five answers, one at each
        // poll.
        if (modal == m_last) {
            if (m_answeredAt.hasExpired(kClosedWithinMs)) {
                Close(modal, QStringLiteral(" still open after its answer"));
            }
            return;
        }
        // Set before the answer is posted, so that polls coming in between already take the window
        // as dealt with.
        m_last = modal;
        m_answeredAt.start();
        if (m_next == m_answers.size()) {
            Close(modal, QString());
            return;
        }
        // Posted: an answer may open a window of its own (a question), which the poll must see.
        QMetaObject::invokeMethod(
            &m_poll,
            [this, answer = m_answers[m_next++], window = QPointer<QWidget>(modal)] {
                // The window may be gone by the time the posted call runs. The QPointer is then
                // null, and the answer is neither called nor counted as refused.
                if (window != nullptr && !answer(window)) {
                    Close(window, QString());
                }
            },
            Qt::QueuedConnection);
    }
    void Close(QWidget* modal, const QString& why) {
        // The class name is read before the window is closed, while it is certain to be there.
        unexpected << QString::fromLatin1(modal->metaObject()->className()) + why;
        modal->close();
    }

    std::vector<Answer> m_answers;
    // The index of the next answer to hand out; it equals the size of m_answers when none is left.
    std::size_t m_next = 0;
    // Guarded: a window that is gone never hides a new one made at its address.
    QPointer<QWidget> m_last;
    // Restarted for each new window, so the limit counts from the moment that window was first
    // seen.
    QElapsedTimer m_answeredAt;
    // Declared last and therefore destroyed first: neither a timeout nor a posted answer, which
    // has this timer as its context, can run on members that are already gone.
    QTimer m_poll;
};

// Picks the path in a file dialog and confirms it through the QDialog base, where accept() is
// public; the call is virtual and still reaches QFileDialog's version. The path is captured by
// value because the answer runs later, from the event loop. Any other kind of window is refused.
ModalAnswers::Answer ChooseFile(const QString& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            return false;
        }
        dialog->selectFile(path);
        // As the save button does, with the file dialog's own checks.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    };
}

// Clicks the first button that has the given role. A message box without the question icon, or a
// question without such a button, is refused, and ModalAnswers then closes it. `text` is captured
// by reference, so the caller's string must outlive the answer.
ModalAnswers::Answer AnswerQuestion(QString& text, QMessageBox::ButtonRole role) {
    return [&text, role](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || box->icon() != QMessageBox::Question) {
            return false;
        }
        // Copied before the click, since the click ends the box.
        text = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                button->click();
                return true;
            }
        }
        return false;
    };
}

// What is at the chosen name before the log is saved there.
enum class Planted { Nothing, File, LinkToAFile, LinkToNothing };

// One way of saving the log: what lies at the name, whether a question has to come and how it is
// answered. With asksAbout null no answer to a question is prepared, so one that came anyway would
// end up in ModalAnswers::unexpected.
struct SaveCase {
    const char* what;
    Planted planted;
    const char* asksAbout;  // what the question calls the name; nullptr: no question
    bool replace;           // the answer
};

// One click on the panel: the spin boxes to fill in first, the control to click, both by object
// name, and the command that must appear in the log. `what` names the case when a check fails.
struct PanelCase {
    const char* what;
    std::vector<std::pair<const char*, int>> spins;  // set before the click
    const char* control;
    const char* command;  // as the log shows it
    // Called once after the click to check the effect itself, not just the logged command. It may
    // wait on its own, as the noise case does.
    std::function<bool(Bench&)> done;
};

}  // namespace

// Qt Test runs the private slots in the order declared. The slot ending in _data is not a test of
// its own: it fills the table of rows for the test with the same name.
class WindowSteeringTest : public QObject {
    Q_OBJECT

private slots:
    void panelControlsIssueTheirCommands();
    void panelShowsRefusalsAndLogsNothing();
    void panelCountsTheOutcomesOfExpectations();
    void panelFollowsCommandsFromTheSocket();
    void panelShowsTheStationsLineAndSetsItsSwitches();
    void scenarioLoadedFromThePanelCountsFromNow();
    void scenarioWithABadLineIsRefusedWithItsLine();
    void chartGetsAPointPerSimulatedSecondAndAMarkerPerMeasurement();
    void chartCountsOneSimulatedSecondPerTick_data();
    void chartCountsOneSimulatedSecondPerTick();
    void chartDrawsAOneTickPeakAtAnyWidth();
    void chartTellsTheTrendsApartInTheLegend();
    void chartIsShownAndHiddenFromTheMenu();
    void exportWritesTheLinesAsLoggedOnePerLine();
    void exportReplacesTheChosenNameItselfAfterAskingAboutWhatIsThere();
    void copyPutsTheSelectedLinesOnTheClipboard();
};

// One window, the cases in order: some undo what an earlier one did.
void WindowSteeringTest::panelControlsIssueTheirCommands() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    bench.OpenStation();
    CSteeringPanel& panel = dialog.Panel();
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const CController& controller = ControllerOf(bench);
    // Asks the controller again at each call, so that a case sees the state after its own click.
    const auto pins = [&controller] { return controller.Engine().Pins(); };
    const auto faults = [&controller] { return controller.Faults(); };
    CTickTimer* timer = &dialog.Station().TickTimer();

    // The order counts. A "back" case undoes the pin set before it, the steps are taken while
    // paused, and "faults off" clears the mute, delay, drop and corruption before the noise is
    // sent. The hang-up closes the port, so it comes last.
    const PanelCase cases[] = {
        {"pin heart rate",
         {{"heartRate", 140}},
         "heartRatePin",
         "hr 140",
         [&](Bench&) { return pins().heartRate == 140; }},
        {"heart rate back",
         {},
         "heartRateAuto",
         "hr auto",
         [&](Bench&) { return !pins().heartRate; }},
        {"pin cadence",
         {{"cadence", 70}},
         "cadencePin",
         "cadence 70",
         [&](Bench&) { return pins().cadence == 70; }},
        {"cadence back",
         {},
         "cadenceAuto",
         "cadence auto",
         [&](Bench&) { return !pins().cadence; }},
        {"pin blood pressure",
         {{"systolic", 150}, {"diastolic", 95}},
         "bloodPressurePin",
         "bp 150/95",
         [&](Bench&) {
             // Both values must come from their own spin boxes: 150 and 95 are joined into the one
             // command "bp 150/95".
             return pins().bp == BpPin::kValue && pins().systolic == 150 && pins().diastolic == 95;
         }},
        {"failed measurement",
         {},
         "bloodPressureNone",
         "bp none",
         [&](Bench&) { return pins().bp == BpPin::kNone; }},
        {"blood pressure back",
         {},
         "bloodPressureAuto",
         "bp auto",
         [&](Bench&) { return pins().bp == BpPin::kAuto; }},
        {"pause",
         {},
         "pause",
         "pause",
         [&](Bench&) { return controller.Paused() && !timer->IsRunning(); }},
        {"steps",
         {{"stepCount", 3}},
         "step",
         "step 3",
         [&](Bench&) { return controller.Ticks() == 3; }},
        {"resume",
         {},
         "resume",
         "resume",
         [&](Bench&) { return !controller.Paused() && timer->IsRunning(); }},
        {"tick period",
         {{"tickMs", 250}},
         "tickSet",
         "tick 250",
         [&](Bench&) { return controller.TickMs() == 250 && timer->Period() == 250; }},
        {"mute", {}, "mute", "mute on", [&](Bench&) { return faults().mute; }},
        {"delay",
         {{"delayMs", 200}},
         "delaySet",
         "delay 200",
         [&](Bench&) { return faults().delayMs == 200; }},
        {"drop",
         {{"dropPercent", 10}},
         "dropSet",
         "drop 10",
         [&](Bench&) { return faults().dropPercent == 10; }},
        {"corrupt",
         {{"corruptPercent", 5}},
         "corruptSet",
         "corrupt 5",
         [&](Bench&) { return faults().corruptPercent == 5; }},
        {"faults off",
         {},
         "faultsOff",
         "faults off",
         [&](Bench&) { return faults() == LineFaults{}; }},
        {"noise",
         {{"noiseBytes", 8}},
         "noiseSend",
         "noise 8",
         [](Bench& b) {
             // The bytes cross the line on their own time, so this case waits for them at the
             // station's end. The count is exact: with nothing received before, 8 bytes must be
             // there.
             return QTest::qWaitFor([&b] { return b.station.Received().size() == 8; });
         }},
        {"hang-up",
         {{"hangUpSeconds", 2}},
         "hangUp",
         "hangup 2",
         [&](Bench&) { return Contains(controller.Status(), R"("open":false)"); }},
    };
    for (const PanelCase& test : cases) {
        for (const auto& [name, value] : test.spins) {
            // The spin boxes are filled before the click, as the button builds its command from
            // their values at that moment.
            PanelControl<QSpinBox>(bench, name)->setValue(value);
        }
        auto* control = PanelControl<QAbstractButton>(bench, test.control);
        QVERIFY2(control != nullptr, test.control);
        // Near the left end, where a check box has its box.
        const int middle = control->height() / 2;
        // Half the height serves as the distance from the left edge as well: in a control 24
        // pixels high the click lands at (12, 12).
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(middle, middle));
        QVERIFY2(LastCommand(bench) == QLatin1String(test.command), test.what);
        QVERIFY2(test.done(bench), test.what);
        QVERIFY2(!PanelText(bench, "message").startsWith(QStringLiteral("error")), test.what);
        // Stopped after every case so that no tick comes by itself between two of them. The steps
        // case needs the tick count to be exactly 3.
        timer->Stop();
    }
}

void WindowSteeringTest::panelShowsRefusalsAndLogsNothing() {
    Bench bench;
    bench.Start();
    const std::size_t logged = bench.LogLines().size();
    // No port is open, so there is no line to drop.
    QTest::mouseClick(PanelControl<QAbstractButton>(bench, "hangUp"), Qt::LeftButton);
    QCOMPARE(PanelText(bench, "message"), QStringLiteral("error: the port is not open"));
    // A refusal is told in the message label alone: the log is as long as it was before the click.
    QCOMPARE(bench.LogLines().size(), logged);
}

void WindowSteeringTest::panelCountsTheOutcomesOfExpectations() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    const QLabel* counts = PanelControl<QLabel>(bench, "expectations");
    // The panel is not shown in this test, so isVisible() would be false in any case. isHidden()
    // tells whether the label itself has been hidden.
    QVERIFY(counts->isHidden());
    QTemporaryDir dir;
    const QString path =
        WriteFile(dir, "judge.scn", "expect station H within 2\nexpect no station W for 1\n");
    QVERIFY(dialog.Panel().LoadScenario(path));
    QVERIFY(!counts->isHidden());
    QCOMPARE(counts->text(), QStringLiteral("预期：2 个等待，0 个通过，0 个失败"));
    // No station is there: the load stays untouched and the heart rate unasked.
    for (int tick = 0; tick < 3; ++tick) {
        dialog.OnTimer();
    }
    // Three ticks go past both limits. "H within 2" fails because no H came in time, and "no W for
    // 1" passes because no W came during its tick: 0 waiting, 1 passed, 1 failed.
    QCOMPARE(counts->text(), QStringLiteral("预期：0 个等待，1 个通过，1 个失败"));
    const std::vector<QString> lines = bench.LogLines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral(" - Expect: station H within 2 FAILED: "));
    }));
}

void WindowSteeringTest::panelFollowsCommandsFromTheSocket() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("control"));
    QString error;
    QVERIFY2(dialog.Station().Listen(path, error), qPrintable(error));

    // The lines may arrive in several reads: wait for the effect of the last one, "pause".
    const SocketScript script(path);
    QVERIFY(script.Send("hr 140\nmute on\ndelay 300\ncadence 80\nbp none\npause\n"));
    // The resume button becomes enabled once the pause has reached the panel. "pause" was sent
    // last, so the five commands before it have taken effect as well and can be checked without
    // waiting.
    QTRY_VERIFY(PanelControl<QAbstractButton>(bench, "resume")->isEnabled());
    QCOMPARE(PanelText(bench, "heartRateState"), QStringLiteral("固定为 140 bpm"));
    QCOMPARE(PanelControl<QSpinBox>(bench, "heartRate")->value(), 140);
    QCOMPARE(PanelText(bench, "cadenceState"), QStringLiteral("固定为 80 r/min"));
    QCOMPARE(PanelText(bench, "bloodPressureState"), QStringLiteral("测量失败"));
    QVERIFY(PanelControl<QAbstractButton>(bench, "mute")->isChecked());
    // The panel follows in its input fields too, not only in the state labels, so the next click
    // on "set" starts from the value in force.
    QCOMPARE(PanelControl<QSpinBox>(bench, "delayMs")->value(), 300);
    QCOMPARE(PanelText(bench, "faultsState"), QStringLiteral("故障：静默、延迟 300 ms"));
    QVERIFY(!PanelControl<QAbstractButton>(bench, "pause")->isEnabled());

    // Following a command does not issue one: the log holds only what the socket sent.
    QCOMPARE(LastCommand(bench), QStringLiteral("pause"));
    QVERIFY(script.Send("faults off\nhr auto\n"));
    // "hr auto" is the last line of this batch. Once it shows, "faults off" before it has been
    // carried out as well.
    QTRY_COMPARE(PanelText(bench, "heartRateState"), QStringLiteral("自动"));
    QVERIFY(!PanelControl<QAbstractButton>(bench, "mute")->isChecked());
    QCOMPARE(PanelText(bench, "faultsState"), QStringLiteral("故障：无"));
    QCOMPARE(LastCommand(bench), QStringLiteral("hr auto"));
}

void WindowSteeringTest::panelShowsTheStationsLineAndSetsItsSwitches() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    QCOMPARE(PanelText(bench, "lineState"), QStringLiteral("工作站线路：未知"));

    // A device does not show the other side: the switch stays off, with the reason.
    bench.OpenStation();
    auto* mode = PanelControl<QComboBox>(bench, "lineMode");
    mode->setCurrentIndex(2);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user,
    // so the test sends it by hand.
    emit mode->activated(2);
    QCOMPARE(PanelText(bench, "message"),
             QStringLiteral("error: a device port does not show the station's line settings"));
    // A refused choice must not stay on display: the box goes back to the entry that is in force.
    QCOMPARE(mode->currentIndex(), 0);
    bench.Click(kIdClose);

    // On the virtual port the settings of the other side can be seen, so the choice refused on the
    // device port is now accepted and logged as "line check".
    QVERIFY(bench.OpenEntry(0, bench.EntryOf(bench.VirtualLink())).startsWith("串口已经打开("));
    mode->setCurrentIndex(1);
    emit mode->activated(1);
    QCOMPARE(LastCommand(bench), QStringLiteral("line check"));
    QTest::mouseClick(PanelControl<QAbstractButton>(bench, "pace"), Qt::LeftButton);
    QCOMPARE(LastCommand(bench), QStringLiteral("pace on"));
    QVERIFY(ControllerOf(bench).Pacing());

    // The test plays the station itself by opening the other end of the virtual port. O_NOCTTY
    // keeps that terminal from becoming the controlling terminal of the test program.
    const int station =
        ::open(QFile::encodeName(bench.VirtualLink()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(station >= 0);
    termios tio{};
    QCOMPARE(::tcgetattr(station, &tio), 0);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    // Raw mode passes the carriage return through unchanged and sets 8 data bits without parity.
    // The speed of 9600 differs on purpose from the ergometer's 2400, so that there is a mismatch
    // to report. All this is in place before the first command is written.
    QCOMPARE(::tcsetattr(station, TCSANOW, &tio), 0);
    QCOMPARE(::write(station, "H\r", 2), 2);
    // Compares the end of a line, because each line starts with the time it was logged.
    const auto logged = [&bench](const QString& text) {
        const std::vector<QString> lines = bench.LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&text](const QString& line) { return line.endsWith(text); });
    };
    // The reply is "H000" and a carriage return, 5 bytes in all. Once it is logged, the remark on
    // the line settings must be there too, so that one is checked without waiting.
    QTRY_VERIFY(logged(QStringLiteral(" - Send: H000\r(5 bytes)")));
    QVERIFY(logged(
        QStringLiteral(" - Line: the station's line is 9600 8N1, the ergometer's 2400 8N1")));
    // The panel follows at the next tick, as it follows every other change.
    dialog.OnTimer();
    QCOMPARE(PanelText(bench, "lineState"),
             QStringLiteral("工作站线路：9600 8N1，功率车 2400 8N1"));
    ::close(station);
}

void WindowSteeringTest::scenarioLoadedFromThePanelCountsFromNow() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    // Lets five ticks pass before the scenario is loaded. Counted from the start of the program,
    // "at 2" would already be over; counted from the load, it falls on tick 7.
    for (int tick = 0; tick < 5; ++tick) {
        dialog.OnTimer();
    }
    QTemporaryDir dir;
    // The text from the # on is a comment: the log later shows just "cadence 80".
    const QString path = WriteFile(dir, "test.scn", "hr 120\nat 2 cadence 80 # two ticks on\n");
    QVERIFY(dialog.Panel().LoadScenario(path));
    // A line without "at" is carried out while the scenario is being loaded, before any further
    // tick.
    QCOMPARE(LastCommand(bench), QStringLiteral("hr 120"));
    QCOMPARE(PanelText(bench, "heartRateState"), QStringLiteral("固定为 120 bpm"));
    QCOMPARE(PanelText(bench, "message"), QStringLiteral("场景已载入：test.scn"));

    dialog.OnTimer();
    // One tick after the load the cadence is still free; the second tick pins it.
    QVERIFY(!ControllerOf(bench).Engine().Pins().cadence);
    dialog.OnTimer();
    QCOMPARE(ControllerOf(bench).Engine().Pins().cadence, 80);
    QCOMPARE(LastCommand(bench), QStringLiteral("cadence 80"));
    QCOMPARE(PanelText(bench, "cadenceState"), QStringLiteral("固定为 80 r/min"));
}

void WindowSteeringTest::scenarioWithABadLineIsRefusedWithItsLine() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "bad.scn", "hr 120\nhr 999\n");
    QVERIFY(!dialog.Panel().LoadScenario(path));
    const QString message = PanelText(bench, "message");
    QVERIFY2(message.startsWith(path + QStringLiteral(":2: hr")), qPrintable(message));
    // A scenario is taken whole or not at all: "hr 120" on the good first line is not carried out
    // either, and the log holds no command.
    QVERIFY(!ControllerOf(bench).Engine().Pins().heartRate);
    QCOMPARE(LastCommand(bench), QString());

    QVERIFY(!dialog.Panel().LoadScenario(dir.filePath(QStringLiteral("missing.scn"))));
    QVERIFY(PanelText(bench, "message").endsWith(QStringLiteral("cannot read the scenario file")));

    // Nobody writes to the FIFO: a loader that read it would hold the window forever.
    const QString fifo = dir.filePath(QStringLiteral("fifo.scn"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each of these can be named like a file but is refused by its kind, before it is read.
    // Reading /dev/zero would never come to an end.
    const struct {
        QString path;
        QString message;
    } notFiles[] = {
        {dir.path(), dir.path() + QStringLiteral(": a folder, not a scenario file")},
        {fifo, fifo + QStringLiteral(": a FIFO, not a scenario file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero: a device, not a scenario file")},
    };
    for (const auto& notFile : notFiles) {
        QVERIFY(!dialog.Panel().LoadScenario(notFile.path));
        QCOMPARE(PanelText(bench, "message"), notFile.message);
    }
    QCOMPARE(LastCommand(bench), QString());
}

void WindowSteeringTest::chartGetsAPointPerSimulatedSecondAndAMarkerPerMeasurement() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    CTrendChart& chart = dialog.Chart();
    for (int tick = 0; tick < 3; ++tick) {
        dialog.OnTimer();
    }
    // Brings the series up to date with the ticks so far; the test reads them only after this.
    chart.Redraw();
    for (const auto trend : {CTrendChart::kSetLoad, CTrendChart::kLoad, CTrendChart::kHeartRate,
                             CTrendChart::kCadence}) {
        const QXYSeries& series = chart.Series(trend);
        QCOMPARE(series.count(), 3);
        // The time axis counts minutes, so the third tick lies at 3/60 = 0.05.
        QCOMPARE(series.at(2).x(), 3.0 / 60);
    }
    QCOMPARE(chart.Series(CTrendChart::kHeartRate).at(2).y(),
             static_cast<double>(ControllerOf(bench).Engine().m_nHeartRate));

    CController& controller = ControllerOf(bench);
    // Pinned before measuring, so that the result to look for in the chart is known.
    QVERIFY(controller.Execute("bp 150/95", SourceOfKind("window")).ok);
    QVERIFY(controller.Execute("measure", SourceOfKind("window")).ok);
    // Runs until the engine is back in state 0, the state it has outside a measurement. The limit
    // of 200 ticks turns a measurement that never ends into a failed check below instead of an
    // endless loop.
    for (int tick = 0; tick < 200 && controller.Engine().m_nBpState != 0; ++tick) {
        dialog.OnTimer();
    }
    QCOMPARE(controller.Engine().m_nBpState, 0);
    chart.Redraw();
    QCOMPARE(chart.Series(CTrendChart::kSystolic).count(), 1);
    QCOMPARE(chart.Series(CTrendChart::kSystolic).at(0).y(), 150.0);
    QCOMPARE(chart.Series(CTrendChart::kDiastolic).at(0).y(), 95.0);
}

// One tick is one simulated second at any period: 598 ticks once put the chart at 0.1 minute,
// and a measurement at 6:00 beside one at 8:00.
void WindowSteeringTest::chartCountsOneSimulatedSecondPerTick_data() {
    // In simulated time 900 ticks are 15 minutes, 7500 are 125 minutes and 200 are 3 minutes 20
    // seconds. The test calls the ticks directly, so the period set does not have to pass in real
    // time.
    QTest::addColumn<int>("tickMs");
    QTest::addColumn<int>("ticks");
    QTest::newRow("10 ms, past the first ten minutes") << 10 << 900;
    QTest::newRow("1 ms, two hours and more") << 1 << 7500;
    QTest::newRow("1 s") << 1000 << 200;
}

void WindowSteeringTest::chartCountsOneSimulatedSecondPerTick() {
    QFETCH(int, tickMs);
    QFETCH(int, ticks);
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    CTrendChart& chart = dialog.Chart();
    CController& controller = ControllerOf(bench);
    QVERIFY(controller.Execute("tick " + std::to_string(tickMs), SourceOfKind("window")).ok);
    QVERIFY(controller.Execute("bp 150/95", SourceOfKind("window")).ok);
    const std::uint64_t start = controller.Ticks();
    std::uint64_t measuredAt = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        // Started after 60 ticks, so that the marker does not lie at the chart's beginning, where
        // a wrong time scale would hardly move it.
        if (tick == 60) {
            QVERIFY(controller.Execute("measure", SourceOfKind("window")).ok);
        }
        dialog.OnTimer();
        // The engine is in state 0 before the measurement as well, hence the test for ticks past
        // 60. Checking that measuredAt is still 0 keeps the first tick at which the measurement is
        // over and not a later one.
        if (tick > 60 && measuredAt == 0 && controller.Engine().m_nBpState == 0) {
            measuredAt = controller.Ticks() - start;
        }
    }
    QCOMPARE(controller.Ticks() - start, static_cast<std::uint64_t>(ticks));
    // Without a finished measurement there would be no marker to compare further down.
    QVERIFY(measuredAt != 0);
    chart.Redraw();

    const double minutes = ticks / 60.0;
    const QXYSeries& load = chart.Series(CTrendChart::kLoad);
    QCOMPARE(load.at(load.count() - 1).x(), minutes);
    // Rounded to nice numbers, and never narrower than the shortest span shown.
    const double axisEnd = chart.TimeAxis().max();
    // With 200 ticks (3.33 minutes) the shortest span of 10 minutes counts, so the axis may end at
    // 15 at the latest. With 7500 ticks it must end between 125 and 187.5.
    QVERIFY2(axisEnd >= minutes && axisEnd <= 1.5 * std::max(minutes, 10.0),
             qPrintable(QString::number(axisEnd)));
    // The run length is turned into milliseconds to compare it with the span the chart keeps. In a
    // run that fits, the marker must lie at the tick noted above: a measurement over after 90
    // ticks belongs at 1.5 minutes. In a longer run the first point left must lie exactly the kept
    // span before the last one.
    if (minutes * 60 * 1000 <= static_cast<double>(CTrendChart::kKeptMs)) {
        QCOMPARE(chart.Series(CTrendChart::kSystolic).at(0).x(), measuredAt / 60.0);
    } else {
        // The oldest points go; the axis' start is rounded down to a nice number.
        const double kept = static_cast<double>(CTrendChart::kKeptMs) / 60'000;
        QCOMPARE(load.at(0).x(), minutes - kept);
    }
}

// Two hours of a pinned heart rate but for one tick high and one tick low: however wide the chart,
// its plot gets at most two points per pixel column, and both ticks among them.
void WindowSteeringTest::chartDrawsAOneTickPeakAtAnyWidth() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    CTrendChart& chart = dialog.Chart();
    CController& controller = ControllerOf(bench);
    // Maps a tick to the command given just before it. The rate is 250 for tick 2345 alone and 20
    // for tick 5678 alone, because the next tick puts it back to 100.
    const std::map<int, const char*> pins{
        {0, "hr 100"}, {2345, "hr 250"}, {2346, "hr 100"}, {5678, "hr 20"}, {5679, "hr 100"}};
    for (int tick = 0; tick < 2 * 60 * 60; ++tick) {
        if (const auto pin = pins.find(tick); pin != pins.end()) {
            QVERIFY(controller.Execute(pin->second, SourceOfKind("window")).ok);
        }
        dialog.OnTimer();
    }
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QChart* plot = chart.findChild<QChartView*>()->chart();
    for (const int width : {240, 517, 900, 1366, 2100}) {
        // The plot is laid out again only some time after the resize, so its old width is noted
        // and the test waits until it changes. Neighbouring widths in the list differ, which gives
        // every step a change to wait for.
        const qreal before = plot->plotArea().width();
        chart.resize(width, chart.height());
        QTRY_VERIFY(plot->plotArea().width() != before);
        // Called once the plot has its new width, since the points to draw are chosen to fit its
        // pixel columns.
        chart.Redraw();
        const auto columns = static_cast<qsizetype>(plot->plotArea().width());
        const QList<QPointF> drawn = chart.Series(CTrendChart::kHeartRate).points();
        // For a plot 400 columns wide this allows 802 points out of 7200 ticks. Taking every ninth
        // tick would also stay below the limit but would most likely lose both peaks, which is why
        // they are counted below.
        QVERIFY2(
            drawn.size() <= 2 * columns + 2,
            qPrintable(QStringLiteral("%1 points in %2 columns").arg(drawn.size()).arg(columns)));
        // Comparing doubles for equality works here because the pinned rates are whole numbers.
        const auto drawnAt = [&drawn](double rate) {
            return std::ranges::count_if(drawn, [rate](QPointF p) { return p.y() == rate; });
        };
        QCOMPARE(drawnAt(250), 1);
        QCOMPARE(drawnAt(20), 1);
    }
}

void WindowSteeringTest::chartTellsTheTrendsApartInTheLegend() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    CTrendChart& chart = dialog.Chart();
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QChart* qchart = chart.findChild<QChartView*>()->chart();
    QSet<QRgb> colours;
    for (std::size_t trend = 0; trend < CTrendChart::kTrendCount; ++trend) {
        const QXYSeries& series = chart.Series(static_cast<CTrendChart::Trend>(trend));
        colours.insert(series.color().rgb());
        // Legend markers are looked up by series; markers() takes a non-const pointer, hence the
        // cast. Exactly one entry is expected for each trend.
        const QList<QLegendMarker*> markers =
            qchart->legend()->markers(const_cast<QXYSeries*>(&series));
        QCOMPARE(markers.size(), 1);
        QCOMPARE(markers.front()->brush().color().rgb(), series.color().rgb());
    }
    // The set drops duplicates, so two trends sharing a colour would make it smaller than the
    // number of trends.
    QCOMPARE(colours.size(), static_cast<qsizetype>(CTrendChart::kTrendCount));
    // The cast holds only for trends drawn as scatter series, so this is used for the two blood
    // pressures alone.
    const auto shapeOf = [&chart](CTrendChart::Trend trend) {
        return static_cast<const QScatterSeries&>(chart.Series(trend)).markerShape();
    };
    QVERIFY(shapeOf(CTrendChart::kSystolic) != shapeOf(CTrendChart::kDiastolic));
}

void WindowSteeringTest::chartIsShownAndHiddenFromTheMenu() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QAction* toggle = nullptr;
    // The entry is found by its text in the window's own list of actions; when there is none,
    // `toggle` stays null and the check below fails.
    for (QAction* action : dialog.actions()) {
        if (action->text() == QStringLiteral("趋势图(&T)")) {
            toggle = action;
        }
    }
    QVERIFY(toggle != nullptr);
    QVERIFY(!dialog.Chart().isVisible());
    toggle->trigger();
    QVERIFY(dialog.Chart().isVisible());
    dialog.Chart().close();
    // Closing the chart by its own window must also clear the check mark. Otherwise the next
    // trigger would merely uncheck the entry and leave the chart hidden.
    QVERIFY(!toggle->isChecked());
    toggle->trigger();
    QVERIFY(dialog.Chart().isVisible());
}

void WindowSteeringTest::exportWritesTheLinesAsLoggedOnePerLine() {
    Bench bench;
    bench.Start();
    auto* log = bench.Control<COperationLogView>(kIdLog);
    // Emptied first, so that the saved file can be compared as a whole with the three lines below.
    log->ClearLog();
    log->AppendLog("12:00:00 - Recv: <B>\r");
    log->AppendLog("12:00:01 - Ctrl: hr 140");
    log->AppendLog("12:00:02 - 串口已经关闭!\n\\");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trevano.log"));
    QString error;
    QVERIFY2(log->SaveTo(path, error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Control characters are written as escapes, so that one entry stays one line: a carriage
    // return becomes \r and a line feed \n. The backslash itself is doubled, which keeps a logged
    // backslash apart from an escape.
    QCOMPARE(file.readAll(), QByteArray("12:00:00 - Recv: <B>\\r\n"
                                        "12:00:01 - Ctrl: hr 140\n"
                                        "12:00:02 - 串口已经关闭!\\n\\\\\n"));

    QVERIFY(!log->SaveTo(dir.filePath(QStringLiteral("no/such/dir/x.log")), error));
    QVERIFY(!error.isEmpty());

    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!log->SaveTo(folder, error));
    QCOMPARE(error, folder + QStringLiteral(": is a folder"));
    QVERIFY(QFileInfo(folder).isDir());
    // Hidden entries are listed too, so that a temporary file left in the folder would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Another user may plant a link at the name in a shared folder: the link itself is replaced,
// its target neither created nor changed, and the question says so.
void WindowSteeringTest::exportReplacesTheChosenNameItselfAfterAskingAboutWhatIsThere() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    auto* log = bench.Control<COperationLogView>(kIdLog);
    log->ClearLog();
    log->AppendLog("12:00:00 - Recv: <B>\r");
    // The carriage return of the logged line stands in the file as a backslash and an "r",
    // followed by the line's own end.
    const QByteArray logged("12:00:00 - Recv: <B>\\r\n");
    const QByteArray someoneElses("someone else's file\n");
    QAction* save = nullptr;
    for (QAction* action : dialog.actions()) {
        if (action->text() == QStringLiteral("保存日志(&S)...")) {
            save = action;
        }
    }
    QVERIFY(save != nullptr);
    // The umask can only be read by setting it, so it is set to 0 for a moment and put back at
    // once.
    const mode_t umask = ::umask(0);
    ::umask(umask);

    const SaveCase cases[] = {
        {"nothing there", Planted::Nothing, nullptr, true},
        {"a file", Planted::File, "这个文件", true},
        {"a link to a file", Planted::LinkToAFile, "这个链接", true},
        {"a link to nothing", Planted::LinkToNothing, "这个链接", true},
        {"a link, not replaced", Planted::LinkToAFile, "这个链接", false},
    };
    for (const SaveCase& test : cases) {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("trevano.log"));
        const QString target = dir.filePath(QStringLiteral("target.log"));
        // The listing expected at the end, in order of name: "target.log" sorts before
        // "trevano.log", which is why it is put in front when it exists.
        QStringList entries{QStringLiteral("trevano.log")};
        switch (test.planted) {
            case Planted::Nothing:
                break;
            case Planted::File:
                QCOMPARE(WriteFile(dir, "trevano.log", "an older log\n"), name);
                // Readable and writable by the owner alone, so that the check of the permissions
                // below can tell bits kept from the old file from those a new file would get.
                QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner));
                break;
            case Planted::LinkToAFile:
                QCOMPARE(WriteFile(dir, "target.log", someoneElses.constData()), target);
                QVERIFY(QFile::link(target, name));
                entries.prepend(QStringLiteral("target.log"));
                break;
            case Planted::LinkToNothing:
                // A link can be made to a target that does not exist; the saving must not bring
                // that target into being.
                QVERIFY(QFile::link(target, name));
                break;
        }

        QString question;
        std::vector<ModalAnswers::Answer> steps{ChooseFile(name)};
        if (test.asksAbout != nullptr) {
            steps.push_back(AnswerQuestion(
                question, test.replace ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
        // Has to be polling before the action is triggered, because trigger() does not return
        // until the windows it opens have been dealt with.
        ModalAnswers answers(std::move(steps));
        save->trigger();
        // The two checks belong together: the first shows that each expected window came, the
        // second that no other came and that no answer was refused.
        QVERIFY2(answers.AllGiven(), test.what);
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join(' ')));

        if (test.asksAbout != nullptr) {
            QVERIFY2(
                question.contains(name) && question.contains(QString::fromUtf8(test.asksAbout)),
                qPrintable(question));
        }
        if (test.planted == Planted::LinkToAFile || test.planted == Planted::LinkToNothing) {
            QVERIFY2(question.contains(QStringLiteral("指向 ") + target), qPrintable(question));
        }
        if (test.replace) {
            QVERIFY2(!QFileInfo(name).isSymLink(), test.what);
            QCOMPARE(ReadFile(name), logged);
        } else {
            // After a "no" the link is still there and points where it did.
            QCOMPARE(QFileInfo(name).symLinkTarget(), target);
        }
        // A replaced file keeps its 0600. A new file, also one put in place of a link, gets 0644
        // less the umask: 0644 with a umask of 022, 0600 with 077. A link left alone shows a
        // link's own 0777.
        QCOMPARE(PermissionsOf(name) & ~S_IFMT, test.planted == Planted::File ? mode_t{0600}
                                                : test.replace ? mode_t{0644 & ~umask}
                                                               : mode_t{0777});
        // Whether the link was replaced or kept, the file it pointed to still has its old content.
        if (test.planted == Planted::LinkToAFile) {
            QCOMPARE(ReadFile(target), someoneElses);
        }
        // Neither a target created nor an unfinished file left.
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name),
            entries);
    }
}

void WindowSteeringTest::copyPutsTheSelectedLinesOnTheClipboard() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    // A key sequence reaches the list only through an active window, so being merely shown is not
    // enough here.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* log = bench.Control<COperationLogView>(kIdLog);
    log->ClearLog();
    for (const char* line : {"12:00:00 - one", "12:00:01 - two\r", "12:00:02 - three"}) {
        log->AppendLog(line);
    }
    // The rows must be in the model before they are selected; an index outside it would select
    // nothing.
    QTRY_COMPARE(log->model()->rowCount(), 3);
    log->selectionModel()->clearSelection();
    // Selected from the bottom up on purpose: the copied text must follow the order of the log,
    // not that of the selection.
    for (const int row : {2, 1}) {
        log->selectionModel()->select(log->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    log->setFocus();
    QTest::keySequence(log, QKeySequence::Copy);
    // The copied lines have the form used for the export: the carriage return is escaped and each
    // line, also the last, ends with a line feed.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("12:00:01 - two\\r\n12:00:02 - three\n"));
}

QTEST_MAIN(WindowSteeringTest)
#include "WindowSteeringTest.moc"
