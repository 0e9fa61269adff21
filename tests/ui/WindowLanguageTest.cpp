// The window's languages: Chinese as written by default, English from the translation built into
// the program, the choice saved from the context menu; the operation log is never translated.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QXYSeries>
#include <algorithm>

#include "WindowBench.h"
#include "app/AboutDlg.h"
#include "ui/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/MainTemplate.h"
#include "ui/SteeringPanel.h"
#include "ui/TrendChart.h"
#include "ui/WindowLanguage.h"

namespace {

// Runs the operator window on a Bench in each language and reads back what its controls, steering
// panel, chart and About box show, then measures whether those texts fit and whether the controls
// keep clear of one another. The helpers find children and menu actions by name or text, and work
// out the room a control's style leaves for its text. Tests that take a language make the
// CWindowTranslation before the Bench, so it is there when the window is built and goes only after
// it. The fit and overlap checks gather what they find in a list, so one failure can name several
// controls.
template <typename T>
QString TextOf(const QWidget& parent, const char* name) {
    const T* child = parent.findChild<T*>(QLatin1String(name));
    // A child that is not found gives a text such as "(no faultsState)", so the comparison fails
    // with the name in it instead of the test crashing on null.
    return child == nullptr ? QStringLiteral("(no %1)").arg(QLatin1String(name)) : child->text();
}

// The whole text has to match, the mnemonic's ampersand included. The first match is returned, or
// null if there is none.
QAction* ActionNamed(const QList<QAction*>& actions, const QString& text) {
    for (QAction* action : actions) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Goes down two levels: the language item among the window's own actions, then the choice in its
// submenu. Null if the item, its submenu or the choice is missing. The name comes in as UTF-8
// bytes, so "中文" is decoded before it is compared.
QAction* LanguageChoice(CTrevanoDlg& dialog, const char* name) {
    const QAction* item = ActionNamed(dialog.actions(), QStringLiteral("语言 / Language"));
    return item == nullptr || item->menu() == nullptr
               ? nullptr
               : ActionNamed(item->menu()->actions(), QString::fromUtf8(name));
}

// Where the control draws its text, in its own style.
int RoomForText(const QWidget& control) {
    const QStyle* style = control.style();
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        // The margin is taken off on both sides: contents 100 pixels wide with a margin of 2 leave
        // 96.
        return label->contentsRect().width() - 2 * label->margin();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&control)) {
        // The arrow and the frame take part of a combo box's width, and how much depends on the
        // style, so the style is asked for the edit field alone.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        return style
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    }
    QStyleOptionButton option;
    option.initFrom(&control);
    // Whatever is neither a label nor a combo box is measured as a button. A check box has its own
    // element, because its indicator takes room beside the text.
    const bool checkBox = qobject_cast<const QCheckBox*>(&control) != nullptr;
    return style
        ->subElementRect(checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents,
                         &option, &control)
        .width();
}

// Gives each text the control holds at the moment. For a combo box that is every entry and not
// just the current one, since any of them may be picked. Other kinds of control give an empty
// list, so TextsCut has nothing to measure for them.
QStringList TextsOf(const QWidget& control) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        return {label->text()};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        QString text = button->text();
        // Removes each ampersand that is not followed by another, which leaves the text as it is
        // drawn: "Steering &panel" becomes "Steering panel", and "A && B" loses the second of its
        // pair and becomes "A & B".
        return {text.remove(QRegularExpression(QStringLiteral("&(?!&)")))};
    }
    QStringList items;
    if (const auto* combo = qobject_cast<const QComboBox*>(&control)) {
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
    }
    return items;
}

// "name: text (width > room)" for each text of `controls` that does not fit.
QStringList TextsCut(const QList<QWidget*>& controls) {
    QStringList cut;
    for (const QWidget* control : controls) {
        const int room = RoomForText(*control);
        for (const QString& text : TextsOf(*control)) {
            // Measured in the control's own font, which may differ from the window's. A text
            // exactly as wide as the room still fits.
            const int width = control->fontMetrics().horizontalAdvance(text);
            if (width > room) {
                cut << QStringLiteral("%1: %2 (%3 > %4)")
                           .arg(control->metaObject()->className(), text)
                           .arg(width)
                           .arg(room);
            }
        }
    }
    return cut;
}

// Searches at every depth and keeps a child that is of at least one of the kinds. isVisibleTo()
// tells whether the child would show once `window` does, so controls hidden on purpose are left
// out.
template <typename... Kinds>
QList<QWidget*> ControlsOf(const QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (((qobject_cast<Kinds*>(child) != nullptr) || ...) && child->isVisibleTo(&window)) {
            controls << child;
        }
    }
    return controls;
}

}  // namespace

// Each test that needs a window makes its own Bench with its own temporary settings, so a language
// saved by one test cannot reach the next.
class WindowLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void everyPartShowsTheLanguageChosen_data();
    void everyPartShowsTheLanguageChosen();
    void choiceFromTheMenuIsSavedAndTheCommandLineWins();
    void languagesHaveTwoNames();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
    // Qt Test finds a test's rows by the name with _data added, so this test needs a function of
    // its own even though the rows are the same.
    void rowMovesAlongWithWhatGrowsBesideIt_data() { everyTextFitsItsControl_data(); }
    void rowMovesAlongWithWhatGrowsBesideIt();
};

// The texts of a row stand in the order in which the test collects them, so the two have to be
// changed together. The fifth, texts[4], is also what the test looks the menu item up by.
void WindowLanguageTest::everyPartShowsTheLanguageChosen_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("texts");
    // Title, refresh, mount before and after, menu item, panel's pin, clock, faults; chart's
    // title and a pressure's legend; the About box's button.
    QTest::newRow("Chinese by default") << static_cast<int>(WindowLanguage::kChinese)
                                        << QStringList{"Ergoline功率自行车模拟器",
                                                       "刷新",
                                                       "登车",
                                                       "不登",
                                                       "控制面板(&P)...",
                                                       "固定",
                                                       "运行中，周期 1000 ms",
                                                       "故障：无",
                                                       "趋势图",
                                                       "收缩压 (mmHg)",
                                                       "确定"};
    QTest::newRow("English when chosen") << static_cast<int>(WindowLanguage::kEnglish)
                                         << QStringList{"Ergoline Ergometer Simulator",
                                                        "Refresh",
                                                        "Mount",
                                                        "Dismount",
                                                        "Steering &panel...",
                                                        "Pin",
                                                        "Running, period 1000 ms",
                                                        "Faults: none",
                                                        "Trend chart",
                                                        "Systolic (mmHg)",
                                                        "OK"};
}

void WindowLanguageTest::everyPartShowsTheLanguageChosen() {
    QFETCH(int, language);
    QFETCH(QStringList, texts);
    const CWindowTranslation translation(static_cast<WindowLanguage>(language));
    QVERIFY(!translation.Failed());
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    QStringList shown{dialog.windowTitle(), bench.Button(kIdRefresh)->text(),
                      bench.Button(kIdMount)->text()};
    // The button carries one caption at a time, so it is read before and after a click: "Mount"
    // turns into "Dismount".
    bench.Click(kIdMount);
    shown << bench.Button(kIdMount)->text();
    const QAction* panelItem = ActionNamed(dialog.actions(), texts[4]);
    // An item that was not found adds an empty text, which keeps the later texts in their places
    // for the comparison.
    shown << (panelItem == nullptr ? QString() : panelItem->text());
    CSteeringPanel& panel = dialog.Panel();
    shown << TextOf<QAbstractButton>(panel, "heartRatePin") << TextOf<QLabel>(panel, "clockState")
          << TextOf<QLabel>(panel, "faultsState");
    shown << dialog.Chart().windowTitle() << dialog.Chart().Series(CTrendChart::kSystolic).name();
    const CAboutDlg about(&dialog);
    shown << TextOf<QPushButton>(about, "");
    QCOMPARE(shown, texts);
    const QStringList ports = TextsOf(*bench.Control(kIdPort));
    const bool english = static_cast<WindowLanguage>(language) == WindowLanguage::kEnglish;
    // The Bench gives its catalog one virtual link, so exactly one entry may have these words.
    // filter() matches a part of the entry, so the device's path and the port's number do not
    // matter.
    QVERIFY2(ports.filter(english ? QStringLiteral(" - virtual port (COM")
                                  : QStringLiteral(" - 虚拟串口 (COM"))
                     .size() == 1,
             qPrintable(ports.join(u'|')));

    // Scripts read the log: its lines are the same in every language.
    const QString opened = bench.OpenStation();
    QVERIFY(opened.startsWith(QStringLiteral("串口已经打开(")));
    const std::vector<QString> lines = bench.LogLines();
    // `opened` is the text the Bench expects, put together in Chinese whatever the language; here
    // it is looked for in the log itself. endsWith() allows for anything a line has before it.
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [&opened](const QString& line) { return line.endsWith(opened); }));
}

// Follows a choice from the menu into the settings, through ChosenLanguage and into a second
// window. The first argument of ChosenLanguage is a language given outright, which goes before the
// saved one; nullopt means none was given.
void WindowLanguageTest::choiceFromTheMenuIsSavedAndTheCommandLineWins() {
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    QCOMPARE(ChosenLanguage(std::nullopt, bench.Settings()), WindowLanguage::kChinese);
    QAction* english = LanguageChoice(dialog, "English");
    QVERIFY(english != nullptr);
    QVERIFY(LanguageChoice(dialog, "中文")->isChecked());
    english->trigger();
    // Both marks are checked, since choosing one language has to clear the other.
    QVERIFY(english->isChecked());
    QVERIFY(!LanguageChoice(dialog, "中文")->isChecked());
    // The key and its value are checked as stored, because a later start has to find the same
    // ones.
    QCOMPARE(bench.Settings().value(QStringLiteral("Window/Language")).toString(),
             QStringLiteral("en"));
    QCOMPARE(ChosenLanguage(std::nullopt, bench.Settings()), WindowLanguage::kEnglish);
    QCOMPARE(ChosenLanguage(WindowLanguage::kChinese, bench.Settings()), WindowLanguage::kChinese);

    // The next start offers what was saved, and takes it back as chosen.
    bench.Stop();
    // Stop() destroyed the first window, so `dialog` and the actions found in it must not be used
    // from here on. The settings belong to the Bench and carry over.
    CTrevanoDlg& again = bench.Start();
    QVERIFY(LanguageChoice(again, "English")->isChecked());
    LanguageChoice(again, "中文")->trigger();
    QCOMPARE(ChosenLanguage(std::nullopt, bench.Settings()), WindowLanguage::kChinese);

    // A value the program never wrote is Chinese, as if none were saved.
    bench.Settings().setValue(QStringLiteral("Window/Language"), QStringLiteral("fr"));
    QCOMPARE(ChosenLanguage(std::nullopt, bench.Settings()), WindowLanguage::kChinese);
}

void WindowLanguageTest::languagesHaveTwoNames() {
    QCOMPARE(LanguageNamed("zh"), std::optional(WindowLanguage::kChinese));
    QCOMPARE(LanguageNamed("en"), std::optional(WindowLanguage::kEnglish));
    // Only the exact names count: another case, a longer word or a region added gives no language,
    // not the nearest one.
    for (const char* other : {"", "EN", "english", "zh_CN"}) {
        QCOMPARE(LanguageNamed(other), std::optional<WindowLanguage>());
    }
}

void WindowLanguageTest::everyTextFitsItsControl_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << static_cast<int>(WindowLanguage::kChinese);
    QTest::newRow("English") << static_cast<int>(WindowLanguage::kEnglish);
}

// Every text the window shows must be whole: its own, the models' names and the ports' entries.
// The log's lines are the station's, as long as it sends them.
void WindowLanguageTest::everyTextFitsItsControl() {
    QFETCH(int, language);
    const CWindowTranslation translation(static_cast<WindowLanguage>(language));
    QVERIFY(!translation.Failed());
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QList<QWidget*> controls = ControlsOf<QLabel, QPushButton, QComboBox>(dialog);
    // Counts the template's controls that carry text, to be held against those found in the
    // window. Without this, a control that was missing or hidden would escape the measuring and
    // the test would still pass.
    const auto withText = std::count_if(
        MainDialogControls().begin(), MainDialogControls().end(), [](const ControlTemplate& c) {
            return c.kind == ControlKind::Label || c.kind == ControlKind::PushButton ||
                   c.kind == ControlKind::PushLikeCheckBox || c.kind == ControlKind::DropDownList;
        });
    QCOMPARE(controls.size(), withText);
    // The station's entry has to be in the port list for its text to be among those measured.
    QVERIFY(bench.StationEntry() >= 0);
    QCOMPARE(TextsCut(controls), QStringList());
    // Both captions of the mount button.
    bench.Click(kIdMount);
    // TextsOf sees only the caption the button has now, so the other one is brought up by the
    // click and measured separately.
    QCOMPARE(TextsCut({bench.Button(kIdMount)}), QStringList());

    CSteeringPanel& panel = dialog.Panel();
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QList<QWidget*> panelControls = ControlsOf<QLabel, QAbstractButton>(panel);
    // Guards against a pass on an empty or nearly empty list: at least 21 controls have to be
    // found.
    QVERIFY2(panelControls.size() > 20, qPrintable(QString::number(panelControls.size())));
    QCOMPARE(TextsCut(panelControls), QStringList());

    CAboutDlg about(&dialog);
    // show() returns at once, where exec() would hold the test until the box was closed.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(TextsCut(ControlsOf<QLabel, QPushButton>(about)), QStringList());
}

// The model list needs more than its template's width for the models' names; the buttons beside
// it move along rather than cover it, no further than keeps them clear of it, and no control
// covers another or passes the window's edge, whatever grew.
void WindowLanguageTest::rowMovesAlongWithWhatGrowsBesideIt() {
    QFETCH(int, language);
    const CWindowTranslation translation(static_cast<WindowLanguage>(language));
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    bench.Click(kIdMount);  // the other caption

    const DialogBaseUnits base = BaseUnitsOf(dialog.font());
    // Gives the place a control would have if nothing had grown: its template rectangle, turned
    // into pixels by the dialog font's base units. The id has to be one of the template's, as the
    // result of the search is used directly.
    const auto templateRect = [&base](int id) {
        const auto found = std::find_if(MainDialogControls().begin(), MainDialogControls().end(),
                                        [id](const ControlTemplate& c) { return c.id == id; });
        return ToPixels(found->rect, base);
    };
    const QRect list = bench.Combo(kIdModel)->geometry();
    const QRect open = bench.Button(kIdOpen)->geometry();
    const QRect close = bench.Button(kIdClose)->geometry();
    // The checks below depend on this: if the names fitted the template's width, nothing would
    // have to move and they would prove nothing.
    QVERIFY2(list.width() > templateRect(kIdModel).width(), "the names fit the template's list");
    // The pixels between two controls side by side.
    const auto gap = [](const QRect& left, const QRect& right) {
        // QRect::right() is one less than left plus width, so the end is added up here. A list at
        // 10 that is 90 wide ends at 100, and a button at 104 leaves a gap of 4.
        return right.left() - (left.left() + left.width());
    };
    // The gap is the template's, but no more than base.x. With a base.x of 8, a template gap of 12
    // becomes 8 and one of 5 stays 5.
    QCOMPARE(gap(list, open), std::min(gap(templateRect(kIdModel), templateRect(kIdOpen)), base.x));
    // The two buttons move as a pair: if the first goes 20 pixels to the right, so does the
    // second. Their tops stay where the template puts them.
    QCOMPARE(close.left() - open.left(),
             templateRect(kIdClose).left() - templateRect(kIdOpen).left());
    QCOMPARE(open.top(), templateRect(kIdOpen).top());
    QCOMPARE(close.top(), templateRect(kIdClose).top());

    QStringList overlaps;
    QList<QWidget*> controls;
    // geometry() is relative to the parent, so only direct children can be compared with one
    // another and with the dialog's rectangle. A child that is a window of its own is placed on
    // the screen and is left out.
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            controls << child;
        }
    }
    QCOMPARE(controls.size(), static_cast<qsizetype>(MainDialogControls().size()));
    const QRect inside = dialog.rect();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect a = controls[i]->geometry();
        if (!inside.contains(a)) {
            overlaps << QStringLiteral("%1 outside").arg(controls[i]->property("text").toString());
        }
        // Starting at i + 1 takes each pair once and never sets a control against itself. Controls
        // that merely touch share no pixel and do not count as overlapping.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (a.intersects(controls[j]->geometry())) {
                overlaps << QStringLiteral("%1 over %2")
                                .arg(controls[i]->objectName(), controls[j]->objectName());
            }
        }
    }
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QStringLiteral(", "))));
}

// Makes the QApplication that widgets need and runs the slots. The .moc is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(WindowLanguageTest)
#include "WindowLanguageTest.moc"
