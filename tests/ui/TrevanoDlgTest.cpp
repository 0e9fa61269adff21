// The operator window through its controls, found by id, on a real pseudo-terminal.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "StationPty.h"
#include "WindowBench.h"
#include "serial/PortList.h"
#include "serial/qt/PortCatalog.h"
#include "ui/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/MainTemplate.h"
#include "ui/OperationLogModel.h"
#include "ui/OperationLogView.h"
#include "ui/SteeringPanel.h"
#include "ui/TextFit.h"
#include "ui/TrevanoDlg.h"

namespace {

// The operator window's template (ids, kinds, texts, rectangles in dialog units), written out here
// on its own so that a slip in the table the window is built from shows up.
struct ExpectedControl {
    // The label rows carry -1 here, so an id alone does not find them; controlsFollowTheTemplate
    // looks for them by text and place.
    int id;
    ControlKind kind;
    const char* text;
    QRect rect;  // dialog units
};

const ExpectedControl kTemplate[] = {
    {1010, ControlKind::DropDownList, "", {66, 6, 186, 30}},
    {-1, ControlKind::Label, "端口", {24, 8, 36, 8}},
    {1011, ControlKind::PushButton, "刷新", {252, 5, 50, 14}},
    {1000, ControlKind::DropDownList, "", {67, 25, 68, 93}},
    {-1, ControlKind::Label, "功率自行车", {24, 26, 42, 8}},
    {1001, ControlKind::PushButton, "打开设备", {144, 24, 50, 14}},
    {1002, ControlKind::PushButton, "关闭设备", {204, 24, 50, 14}},
    {-1, ControlKind::Label, "设置的功率", {66, 50, 39, 8}},
    {1003, ControlKind::ReadOnlyEdit, "", {144, 48, 40, 14}},
    {-1, ControlKind::Label, "W", {186, 50, 8, 8}},
    {-1, ControlKind::Label, "心率", {204, 48, 18, 8}},
    {1012, ControlKind::ReadOnlyEdit, "", {228, 48, 20, 14}},
    {-1, ControlKind::Label, "bpm", {250, 49, 16, 8}},
    {-1, ControlKind::Label, "实际功率", {66, 68, 31, 8}},
    {1004, ControlKind::ReadOnlyEdit, "", {144, 66, 40, 14}},
    {-1, ControlKind::Label, "W", {186, 68, 8, 8}},
    {1005, ControlKind::ReadOnlyEdit, "", {204, 66, 40, 14}},
    {-1, ControlKind::Label, "r/min", {246, 68, 18, 8}},
    {1014, ControlKind::PushLikeCheckBox, "登车", {276, 66, 31, 10}},
    {1015, ControlKind::PushButton, "测血压", {6, 84, 50, 14}},
    {-1, ControlKind::Label, "血压", {66, 86, 16, 8}},
    {1007, ControlKind::ReadOnlyEdit, "", {144, 84, 40, 14}},
    {1006, ControlKind::ReadOnlyEdit, "", {204, 84, 18, 14}},
    {-1, ControlKind::Label, "/", {222, 86, 8, 8}},
    {1008, ControlKind::ReadOnlyEdit, "", {230, 84, 18, 14}},
    {-1, ControlKind::Label, "mmHg", {252, 86, 23, 8}},
    {1009, ControlKind::ListBox, "", {19, 108, 229, 90}},
    {2, ControlKind::PushButton, "Exit", {263, 179, 50, 14}},
};

// The shown values in the order of the edits 1003, 1004, 1005, 1006, 1007, 1008, 1012.
std::vector<QString> ShownValues(Bench& bench) {
    // Reads the texts as shown, not the engine's numbers, so a value that has not been pushed to
    // the window yet appears here as the old one.
    std::vector<QString> values;
    for (const int id : {kIdSetPower, kIdActualPower, kIdCadence, kIdSystolic, kIdCuffPressure,
                         kIdDiastolic, kIdHeartRate}) {
        values.push_back(bench.Shown(id));
    }
    return values;
}

}  // namespace

// Each test, and each data row, makes its own Bench, so settings, ports and window do not carry
// over. The Bench stops the tick timer, and a test runs a tick by calling OnTimer itself.
// Comparisons that wait run the event loop until the serial bytes are handled; plain ones check
// what must hold at once.
class TrevanoDlgTest : public QObject {
    Q_OBJECT

private slots:
    void controlsFollowTheTemplate();
    void firstStartSelectsModelZeroAndNoPort();
    void openingAndClosingLogAndSwitchControls();
    void stationIsAnsweredAndItsLinesKeepTheirCarriageReturn();
    void virtualPortAnswersAStationInTheP3Dialect();
    void commandChangesShowWithTheNextTick();
    void readBackKeepsValuesChangedSinceThePush();
    void startCommandPressesTheMeasureButtonAfterwards();
    void mountToggleSetsCadenceAndCaption();
    void vanishedStationClosesThePort();
    void settingsOnClose_data();
    void settingsOnClose();
    void savedSelectionsComeBackAfterRestart();
    void exitButtonEscapeAndCloseBoxEndTheWindow_data();
    void exitButtonEscapeAndCloseBoxEndTheWindow();
    void aboutIsReachedByContextMenuAndF1();
};

void TrevanoDlgTest::controlsFollowTheTemplate() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Ergoline功率自行车模拟器"));
    // Dialog units depend on the font, so the base is taken from the font this window really has.
    // A base of zero would shrink each expected rectangle to nothing, hence the check before the
    // loop.
    const DialogBaseUnits base = BaseUnitsOf(dialog.font());
    QVERIFY(base.x > 0 && base.y > 0);
    int labels = 0;
    for (const ExpectedControl& item : kTemplate) {
        const QRect expected = ToPixels(item.rect, base);
        // The template's width, or the least that shows the whole text where it is too narrow.
        const auto widthFor = [&expected](const QWidget& control) {
            return std::max(expected.width(), WidthForText(control));
        };
        // Where something left of it on its row grew, a control moves right along with it
        // (WindowLanguageTest checks by how much).
        const auto placed = [&expected](const QWidget& control) {
            // The row must match exactly, while to the right any distance passes; a control left
            // of its template place fails.
            return control.y() == expected.y() && control.x() >= expected.x();
        };
        // Labels share one id, so a row passes when some label has its text, place and size. The
        // two W labels both stand at x 186, and only their rows, y 50 and y 68, tell them apart.
        if (item.id == kIdStatic) {
            const auto matches = [&](const QLabel* label) {
                return label->text() == QString::fromUtf8(item.text) && placed(*label) &&
                       label->width() == widthFor(*label) && label->height() == expected.height();
            };
            const QList<QLabel*> all = dialog.findChildren<QLabel*>();
            QVERIFY2(std::ranges::any_of(all, matches), item.text);
            ++labels;
            continue;
        }
        QWidget* control = dialog.Control(item.id);
        // A failed check returns from the test, so the lines below may use the pointer.
        QVERIFY2(control != nullptr, qPrintable(QString::number(item.id)));
        QCOMPARE(control->property(kControlIdProperty).toInt(), item.id);
        QVERIFY2(placed(*control), qPrintable(QString::number(item.id)));
        QCOMPARE(control->width(), widthFor(*control));
        // The casts in the cases are used without a null check: the kind in the table says which
        // widget class must stand behind the id.
        switch (item.kind) {
            // No height is compared for the drop-down lists, whose rows in the table say 30 and 93
            // units; their width was compared above like that of the other kinds.
            case ControlKind::DropDownList:
                QVERIFY(!qobject_cast<QComboBox*>(control)->isEditable());
                break;
            case ControlKind::ReadOnlyEdit:
                QVERIFY(qobject_cast<QLineEdit*>(control)->isReadOnly());
                QCOMPARE(control->height(), expected.height());
                break;
            case ControlKind::PushButton:
            // Both kinds are a QPushButton in the window; being checkable is what sets the mount
            // button apart from the plain ones.
            case ControlKind::PushLikeCheckBox: {
                auto* button = qobject_cast<QPushButton*>(control);
                QCOMPARE(button->text(), QString::fromUtf8(item.text));
                QCOMPARE(button->isCheckable(), item.kind == ControlKind::PushLikeCheckBox);
                QCOMPARE(control->height(), expected.height());
                break;
            }
            case ControlKind::ListBox:
                QVERIFY(qobject_cast<COperationLogView*>(control) != nullptr);
                QCOMPARE(control->height(), expected.height());
                break;
            case ControlKind::Label:
                break;
        }
    }
    // The table has 12 label rows, and this count shows that each of them went through the label
    // branch rather than the lookup by id.
    QCOMPARE(labels, 12);
    QCOMPARE(bench.Combo(kIdModel)->count(), 3);
    // The order of the names matters as much as the texts: the tests and the saved setting both
    // refer to a model by its index.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(bench.Combo(kIdModel)->itemText(i), QString::fromUtf8(kModelNames[i]));
    }
}

void TrevanoDlgTest::firstStartSelectsModelZeroAndNoPort() {
    Bench bench;
    bench.Start();
    QCOMPARE(bench.Combo(kIdModel)->currentIndex(), 0);
    QCOMPARE(bench.Combo(kIdPort)->currentIndex(), -1);
    // The station's port is listed although nothing is selected, so the buttons are disabled for
    // want of a selection, not for want of a port.
    QVERIFY(bench.StationEntry() >= 0);
    QVERIFY(!bench.Button(kIdOpen)->isEnabled());
    QVERIFY(!bench.Button(kIdClose)->isEnabled());
    QVERIFY(!bench.Button(kIdMeasureBp)->isEnabled());
    QVERIFY(bench.Button(kIdRefresh)->isEnabled());
    QCOMPARE(bench.Button(kIdMount)->text(), QStringLiteral("登车"));
    // Both blood pressures start at 999 and the cuff pressure between them at 0. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(ShownValues(bench), (std::vector<QString>{"0", "0", "0", "999", "0", "999", "0"}));
    QVERIFY(bench.LogLines().empty());
    // Recorded by Bench::Start just before it stopped the timer; asking the timer now would find
    // it inactive.
    QVERIFY(bench.tickedEverySecond);

    const int entry = bench.StationEntry();
    bench.Pick(kIdPort, entry);
    // Choosing a port does not enable Open yet; the refresh after it does, and it keeps the chosen
    // entry. Bench::OpenEntry clicks in this same order for that reason.
    QVERIFY(!bench.Button(kIdOpen)->isEnabled());
    bench.Click(kIdRefresh);
    QVERIFY(bench.Button(kIdOpen)->isEnabled());
    QCOMPARE(bench.Combo(kIdPort)->currentIndex(), bench.StationEntry());

    // The first tick renews the heart rate.
    bench.Dialog().OnTimer();
    // Both ends of the range are allowed. A text that is no number would become 0 and fail as
    // well.
    const int heartRate = bench.Shown(kIdHeartRate).toInt();
    QVERIFY(heartRate >= 70 && heartRate <= 120);
}

void TrevanoDlgTest::openingAndClosingLogAndSwitchControls() {
    Bench bench;
    bench.Start();
    // OpenStation returns the line it expects, built from the model's name and the port's number;
    // it does not read it from the log, so the comparison below is a real one.
    const QString opened = bench.OpenStation(1);
    QCOMPARE(bench.LogLines(), std::vector<QString>{opened});
    // Looks at six controls at once: both lists, Refresh and Open must be disabled, Close and the
    // measure button enabled. With false it asks for the reverse of each.
    QVERIFY(bench.LinkControlsShowOpen(true));

    bench.Click(kIdClose);
    QCOMPARE(bench.LogLines(), (std::vector<QString>{opened, QStringLiteral("串口成功关闭!")}));
    QVERIFY(bench.LinkControlsShowOpen(false));

    // Opening again empties the log before its line.
    bench.Click(kIdOpen);
    // Both earlier lines are gone. Nothing was picked again, so this also shows that the
    // selections outlive a closing.
    QCOMPARE(bench.LogLines(), std::vector<QString>{opened});
    auto* log = bench.Control<COperationLogView>(kIdLog);
    // Polled, since the selection may reach the view later than the line itself.
    QTRY_COMPARE(log->currentIndex().row(), 0);
}

void TrevanoDlgTest::stationIsAnsweredAndItsLinesKeepTheirCarriageReturn() {
    Bench bench;
    bench.Start();
    bench.OpenStation();
    bench.station.Send("H\r");
    // With the ticks stopped no value moves in between, so the whole answer can be compared, its
    // carriage return included.
    QTRY_COMPARE(bench.station.Received(), std::string("H000\r"));
    // Three lines are the opening, the command received and the answer sent, in that order. The
    // size is waited for first, so that the indexes used below exist.
    QTRY_COMPARE(bench.LogLines().size(), std::size_t{3});
    const std::vector<QString> lines = bench.LogLines();
    QVERIFY(lines[1].endsWith(QStringLiteral(" - Recv: H\r")));
    // The carriage return counts as a byte: H, three zeros and CR make 5.
    QVERIFY(lines[2].endsWith(QStringLiteral(" - Send: H000\r(5 bytes)")));

    // Shown on one row, the CR as a visible symbol; the last line is selected.
    auto* log = bench.Control<COperationLogView>(kIdLog);
    const QModelIndex last = log->model()->index(2, 0);
    // LogLines reads the raw text, where the CR is still a CR; the display role has the symbol in
    // its place.
    QVERIFY(last.data(Qt::DisplayRole).toString().endsWith(QStringLiteral("H000↵(5 bytes)")));
    QTRY_COMPARE(log->currentIndex(), last);
}

void TrevanoDlgTest::virtualPortAnswersAStationInTheP3Dialect() {
    Bench bench;
    bench.Start();
    const int entry = bench.EntryOf(bench.VirtualLink());
    // EntryOf gives -1 when no entry names the path, and opening by that index would fail less
    // clearly further down.
    QVERIFY(entry >= 0);
    // Model 2 is the last of the three names, the one that ends in P3.
    const QString opened = bench.OpenEntry(2, entry);
    QCOMPARE(bench.LogLines(), std::vector<QString>{opened});
    // This constructor opens an existing path and stops the whole run through qFatal if it can't,
    // so the port is opened first. Here the test holds only this one descriptor, and the program
    // owns the terminal.
    StationPty station(bench.VirtualLink());
    // Two commands in one write must be taken apart at the carriage returns. Only one answer comes
    // back, and it ends in CR and LF, unlike the answer for model 0.
    station.Send("X\r100\r");
    QTRY_COMPARE(station.Received(), std::string("100\r\n"));
    QVERIFY(bench.LogLines().back().endsWith(QStringLiteral(" - Send: 100\r\n(5 bytes)")));
    // The command has been answered, yet the edit still shows the old value until the tick.
    QCOMPARE(bench.Shown(kIdSetPower), QStringLiteral("0"));
    bench.Dialog().OnTimer();
    QCOMPARE(bench.Shown(kIdSetPower), QStringLiteral("100"));
}

void TrevanoDlgTest::commandChangesShowWithTheNextTick() {
    Bench bench;
    bench.Start();
    bench.OpenStation();
    bench.station.Send("W100\r");
    // Waiting on the engine shows that the command was handled, so the 0 still shown on the next
    // line is not just a matter of too early a look.
    QTRY_COMPARE(bench.Dialog().Station().Engine().m_nSetPower, 100);
    QCOMPARE(bench.Shown(kIdSetPower), QStringLiteral("0"));
    bench.Dialog().OnTimer();
    QCOMPARE(bench.Shown(kIdSetPower), QStringLiteral("100"));
    // After one tick the actual power stands at 50, not yet at the 100 that was set.
    QCOMPARE(bench.Shown(kIdActualPower), QStringLiteral("50"));
    bench.station.Send("B\r");
    // The answer carries the same 50 that the window shows, padded to three digits.
    QTRY_COMPARE(bench.station.Received(), std::string("B050\r"));
}

// The mount toggle reads the window back; a set load the station sent since the last push must
// survive that, and so must the tick's cuff pressure.
void TrevanoDlgTest::readBackKeepsValuesChangedSinceThePush() {
    Bench bench;
    bench.Start();
    bench.OpenStation();
    bench.station.Send("W100\r");
    QTRY_COMPARE(bench.Dialog().Station().Engine().m_nSetPower, 100);
    // The edit still shows 0 while the engine holds 100. Reading each edit back blindly would put
    // that 0 over the 100.
    bench.Click(kIdMount);
    QCOMPARE(bench.Dialog().Station().Engine().m_nSetPower, 100);
    QCOMPARE(bench.Dialog().Station().Engine().m_nActualPower, 25);
    // No tick has run in this test, so it is the click itself that brought the 100 to the window.
    QCOMPARE(bench.Shown(kIdSetPower), QStringLiteral("100"));

    bench.Click(kIdMeasureBp);
    // Set directly in the engine, as a change the window has not been told of. The next toggle
    // reads the window back and must leave the 40 alone.
    bench.Dialog().Station().Engine().m_nCuffPressure = 40;
    bench.Click(kIdMount);
    QCOMPARE(bench.Dialog().Station().Engine().m_nCuffPressure, 40);
}

void TrevanoDlgTest::startCommandPressesTheMeasureButtonAfterwards() {
    Bench bench;
    bench.Start();
    bench.OpenStation();
    bench.station.Send("S\r");
    // The state is waited for because the command passes through the event loop first; the tone
    // and the edits are compared only once it has changed.
    QTRY_COMPARE(bench.Dialog().Station().Engine().m_nBpState, 1);
    // One tone in all: a second press of the button that sounded again would add an entry and fail
    // here.
    QCOMPARE(bench.beeper.tones, (decltype(bench.beeper.tones){{500, 200}}));
    QCOMPARE(bench.Shown(kIdSystolic), QStringLiteral("999"));
    bench.Dialog().OnTimer();
    // The start alone leaves the systolic value at 999; it takes a tick for the cuff pressure to
    // rise above 0.
    QVERIFY(bench.Shown(kIdCuffPressure).toInt() > 0);
}

void TrevanoDlgTest::mountToggleSetsCadenceAndCaption() {
    Bench bench;
    bench.Start();
    QPushButton* mount = bench.Button(kIdMount);
    bench.Click(kIdMount);
    QVERIFY(mount->isChecked());
    QCOMPARE(mount->text(), QStringLiteral("不登"));
    // The click sets exactly 60 at once, without a tick; the ticks then move it, and 55 to 65 is
    // the range allowed.
    QCOMPARE(bench.Shown(kIdCadence), QStringLiteral("60"));
    bench.Dialog().OnTimer();
    const int cadence = bench.Shown(kIdCadence).toInt();
    QVERIFY(cadence >= 55 && cadence <= 65);

    bench.Click(kIdMount);
    QVERIFY(!mount->isChecked());
    QCOMPARE(mount->text(), QStringLiteral("登车"));
    QCOMPARE(bench.Shown(kIdCadence), QStringLiteral("0"));
    bench.Dialog().OnTimer();
    // Checked again after a tick, because a tick that went on varying the cadence would bring it
    // back from 0.
    QCOMPARE(bench.Shown(kIdCadence), QStringLiteral("0"));
}

void TrevanoDlgTest::vanishedStationClosesThePort() {
    Bench bench;
    bench.Start();
    const QString opened = bench.OpenStation();
    // Closes the station's descriptors without a word to the window, which has to notice the loss
    // by itself while the event loop runs.
    bench.station.Vanish();
    QTRY_VERIFY(bench.LinkControlsShowOpen(false));
    // The closing line differs from the one a click on Close leaves, so a log shows which of the
    // two happened.
    QCOMPARE(bench.LogLines(),
             (std::vector<QString>{opened, QStringLiteral("串口设备已断开，串口已关闭!")}));
}

void TrevanoDlgTest::settingsOnClose_data() {
    QTest::addColumn<QVariant>("savedModel");
    QTest::addColumn<QVariant>("savedPort");
    QTest::addColumn<int>("shownModel");
    QTest::addColumn<QVariant>("writtenModel");
    QTest::addColumn<QVariant>("writtenPort");

    // An invalid value stands for an absent key, both for what is saved beforehand and for what is
    // expected afterwards.
    const QVariant none;
    const QString gone = QStringLiteral("/dev/gone - Adapter (COM77)");
    QTest::newRow("first start") << none << none << 0 << QVariant(0) << none;
    QTest::newRow("model 2") << QVariant(2) << none << 2 << QVariant(2) << none;
    QTest::newRow("model -1") << QVariant(-1) << none << -1 << QVariant(-1) << none;
    // An index past the three models selects nothing and is written back as -1, whereas the text
    // in the next row becomes 0 and so selects the first model.
    QTest::newRow("model beyond the list") << QVariant(7) << none << -1 << QVariant(-1) << none;
    QTest::newRow("model not a number") << QVariant("x") << none << 0 << QVariant(0) << none;
    QTest::newRow("port kept when none is selected")
        << QVariant(1) << QVariant(gone) << 1 << QVariant(1) << QVariant(gone);
}

void TrevanoDlgTest::settingsOnClose() {
    QFETCH(QVariant, savedModel);
    QFETCH(QVariant, savedPort);
    QFETCH(int, shownModel);
    QFETCH(QVariant, writtenModel);
    QFETCH(QVariant, writtenPort);

    Bench bench;
    // The settings are filled before Start, because the window restores its selections from them
    // as it is made.
    if (savedModel.isValid()) {
        bench.Settings().setValue(QStringLiteral("Ergo/Default"), savedModel);
    }
    if (savedPort.isValid()) {
        bench.Settings().setValue(QStringLiteral("Ergo/Port"), savedPort);
    }
    bench.Start();
    QCOMPARE(bench.Combo(kIdModel)->currentIndex(), shownModel);
    // Holds for the row with a saved port too: its entry is not in the list, so nothing is
    // selected and the refresh does not enable Open.
    QCOMPARE(bench.Combo(kIdPort)->currentIndex(), -1);
    bench.Click(kIdRefresh);
    QVERIFY(!bench.Button(kIdOpen)->isEnabled());
    bench.Click(kIdExit);

    QSettings written(bench.Settings().fileName(), QSettings::IniFormat);
    // Compared as text, since an ini file may give a number back as a string. The port below is
    // compared as it is, so an absent key must stay absent rather than become an empty text.
    QCOMPARE(written.value(QStringLiteral("Ergo/Default")).toString(), writtenModel.toString());
    QCOMPARE(written.value(QStringLiteral("Ergo/Port")), writtenPort);
}

void TrevanoDlgTest::savedSelectionsComeBackAfterRestart() {
    Bench bench;
    bench.Start();
    bench.Pick(kIdModel, 2);
    bench.Pick(kIdPort, bench.StationEntry());
    // Copied now, because the list goes away with the window in Stop.
    const QString entry = bench.Combo(kIdPort)->currentText();
    bench.Stop();
    // Stop destroys the window with no click on Exit, and both selections must be in the settings
    // by then.
    QCOMPARE(bench.Settings().value(QStringLiteral("Ergo/Default")).toInt(), 2);
    QCOMPARE(bench.Settings().value(QStringLiteral("Ergo/Port")).toString(), entry);

    bench.Start();
    QCOMPARE(bench.Combo(kIdModel)->currentIndex(), 2);
    QCOMPARE(bench.Combo(kIdPort)->currentText(), entry);
    // A restored port enables Open straight away; only a port picked by hand needs the refresh
    // first.
    QVERIFY(bench.Button(kIdOpen)->isEnabled());
    bench.Stop();

    // The saved text must match exactly; letter case counts.
    bench.Settings().setValue(QStringLiteral("Ergo/Port"), entry.toUpper());
    bench.Start();
    QCOMPARE(bench.Combo(kIdPort)->currentIndex(), -1);
    QVERIFY(!bench.Button(kIdOpen)->isEnabled());
}

namespace {
// The three ways out must all lead to the same result, so one test body serves them and only the
// switch differs.
enum class Ending { ExitButton, EscapeKey, CloseBox };
}  // namespace

void TrevanoDlgTest::exitButtonEscapeAndCloseBoxEndTheWindow_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("Exit button") << Ending::ExitButton;
    // The dialog's Cancel: a deliberate way out, not an accident to guard.
    QTest::newRow("Escape key") << Ending::EscapeKey;
    QTest::newRow("close box") << Ending::CloseBox;
}

void TrevanoDlgTest::exitButtonEscapeAndCloseBoxEndTheWindow() {
    QFETCH(Ending, ending);
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    // QDialog turns a close into a rejection only while it is visible, so the window is really
    // shown before the close box is tried.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The port is open, so each way out has to work with a live link as well.
    bench.OpenStation();
    QVERIFY(bench.LinkControlsShowOpen(true));
    QSignalSpy finished(&dialog, &QDialog::finished);
    switch (ending) {
        case Ending::ExitButton:
            bench.Click(kIdExit);
            break;
        case Ending::EscapeKey:
            // Sent to the log view, not to the dialog: the key must travel up from the child that
            // has it.
            QTest::keyClick(bench.Control(kIdLog), Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            dialog.close();
            break;
    }
    // Exactly one signal: ending twice, say by a rejection and a close after it, would count 2.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.front().front().toInt(), static_cast<int>(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // The window object still exists here, so the settings were written by the ending and not by
    // its destruction.
    QVERIFY(bench.Settings().contains(QStringLiteral("Ergo/Default")));
}

void TrevanoDlgTest::aboutIsReachedByContextMenuAndF1() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy about(&dialog, &CTrevanoDlg::aboutRequested);
    // With this policy Qt builds the context menu from the widget's own actions, so the list
    // compared below is the menu, in its order.
    QCOMPARE(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> actions = dialog.actions();
    QStringList items;
    for (const QAction* action : actions) {
        items << action->text();
    }
    QCOMPARE(items,
             QStringList({QStringLiteral("关于 Trevano(&A)..."), QStringLiteral("控制面板(&P)..."),
                          QStringLiteral("趋势图(&T)"), QStringLiteral("保存日志(&S)..."),
                          QStringLiteral("复制(&C)"), QStringLiteral("语言 / Language")}));
    // The About item is the first one. The menu and F1 must raise the same signal, so the count
    // goes to 1 and then to 2.
    actions.front()->trigger();
    QCOMPARE(about.count(), 1);
    QTest::keyClick(&dialog, Qt::Key_F1);
    QCOMPARE(about.count(), 2);
    QVERIFY(!dialog.Panel().isVisible());
    // The panel's shortcut acts on the same window; the check before it makes sure that the key,
    // and nothing earlier, showed the panel.
    QTest::keyClick(&dialog, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(dialog.Panel().isVisible());
}

QTEST_MAIN(TrevanoDlgTest)
#include "TrevanoDlgTest.moc"
