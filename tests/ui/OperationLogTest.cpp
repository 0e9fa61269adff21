// The operation log's model and list, and the dialog-unit conversion.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <set>

#include "ui/DialogUnits.h"
#include "ui/OperationLogModel.h"
#include "ui/OperationLogView.h"

// Qt Test runs a slot once for each row of the table built by the slot of the same name ending in
// `_data`. Tests of the view wait with QTRY_COMPARE or qWaitFor after appending, because appended
// lines become rows only once the event loop has run.
class OperationLogTest : public QObject {
    Q_OBJECT

private slots:
    void linesKeepTheirBytesAndShowOnOneRow_data();
    void linesKeepTheirBytesAndShowOnOneRow();
    void clearEmptiesTheLog();
    void eachBurstOfLinesShowsInOneInsertionInOrder();
    void holdsAMillionLinesAndFollowsTheEnd();
    void operatorSelectsWithMouseAndKeysAndCopies_data();
    void operatorSelectsWithMouseAndKeysAndCopies();
    void showsTheLinesAndScrollsWithWheelAndKeys();
    void dialogUnitsBecomePixels_data();
    void dialogUnitsBecomePixels();
};

// `line` is the bytes appended, `shown` the text expected in the row: CR becomes ↵, LF becomes ↓,
// and other control characters become \x and two hex digits, so no line can break its row.
void OperationLogTest::linesKeepTheirBytesAndShowOnOneRow_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("串口成功关闭!") << QStringLiteral("串口成功关闭!");
    QTest::newRow("CR") << QByteArray("12:00:05 - Recv: W100\r")
                        << QStringLiteral("12:00:05 - Recv: W100↵");
    QTest::newRow("CR LF") << QByteArray("12:00:05 - Send: a\r\nb\r(5 bytes)")
                           << QStringLiteral("12:00:05 - Send: a↵↓b↵(5 bytes)");
    // A tab is byte 9 and gives \x09. 0x7f is escaped too, although it lies above the range below
    // 0x20.
    QTest::newRow("other controls")
        << QByteArray("\x01\t\x1f\x7f", 4) << QStringLiteral("\\x01\\x09\\x1f\\x7f");
    // The two bytes c3 bf are one UTF-8 character, U+00FF, so one ÿ is expected and not two
    // characters.
    QTest::newRow("received Latin-1 bytes as UTF-8")
        << QByteArray("Recv: \xc3\xbf") << QStringLiteral("Recv: ÿ");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("longer than the store's blocks")
        << QByteArray(300 * 1024, 'x') << QString(300 * 1024, u'x');
}

// The line is put between two neighbours, so a wrong start or length in the store would show up in
// them as well.
void OperationLogTest::linesKeepTheirBytesAndShowOnOneRow() {
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    COperationLogModel model;
    model.Append("before");
    model.Append(line.toStdString());
    model.Append("after");
    // Turns the appended lines into rows at once, as this test runs no event loop to wait for.
    model.ShowNewLines();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(QByteArray::fromStdString(std::string(model.Line(1))), line);
    const QModelIndex index = model.index(1);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), shown);
    // The raw role gives the same bytes decoded as UTF-8, without the marks that the display role
    // puts in for control characters.
    QCOMPARE(index.data(COperationLogModel::kRawTextRole).toString(), QString::fromUtf8(line));
    QCOMPARE(model.index(2).data().toString(), QStringLiteral("after"));
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("before"));
}

void OperationLogTest::clearEmptiesTheLog() {
    COperationLogView view;
    view.AppendLog("one");
    view.AppendLog("two");
    // The event loop has not run since the two appends, so clearing must also drop lines still
    // waiting to be shown. If they survived, "three" would not end up as the only row.
    view.ClearLog();
    QCOMPARE(view.model()->rowCount(), 0);
    view.AppendLog("three");
    QTRY_COMPARE(view.model()->rowCount(), 1);
    QCOMPARE(view.model()->index(0, 0).data().toString(), QStringLiteral("three"));
    QTRY_COMPARE(view.currentIndex().row(), 0);
}

void OperationLogTest::eachBurstOfLinesShowsInOneInsertionInOrder() {
    COperationLogView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.AppendLog("cleared before it was shown");
    view.ClearLog();
    // Set up after the clearing, so only insertions for the bursts below are counted; the cleared
    // line must not turn up in the first of them.
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    int appended = 0;
    // The first burst must arrive as rows 0 to 999 and the second as rows 1000 to 1009.
    for (const int burst : {1000, 10}) {
        const int first = appended;
        for (int i = 0; i < burst; ++i) {
            view.AppendLog("line " + std::to_string(appended++));
        }
        QTRY_COMPARE(view.model()->rowCount(), appended);
        QCOMPARE(inserted.size(), 1);
        // Taking the signal out empties the spy, so the next burst is again expected to leave
        // exactly one. Its arguments are the parent, the first row and the last row.
        const QList<QVariant> rows = inserted.takeFirst();
        QCOMPARE(rows.at(1).toInt(), first);
        QCOMPARE(rows.at(2).toInt(), appended - 1);
        QCOMPARE(view.currentIndex().row(), appended - 1);
    }
    for (int row = 0; row < appended; ++row) {
        QCOMPARE(view.model()->index(row, 0).data().toString(), QStringLiteral("line %1").arg(row));
    }
}

void OperationLogTest::holdsAMillionLinesAndFollowsTheEnd() {
    constexpr int kLines = 1'000'000;
    COperationLogView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // No event runs during this loop, so the whole million is waiting when the first QTRY_COMPARE
    // lets the view catch up.
    for (int i = 0; i < kLines; ++i) {
        view.AppendLog("12:00:05 - Recv: W" + std::to_string(i) + "\r");
    }
    QTRY_COMPARE(view.model()->rowCount(), kLines);
    QCOMPARE(view.model()->index(123456, 0).data(COperationLogModel::kRawTextRole).toString(),
             QStringLiteral("12:00:05 - Recv: W123456\r"));
    QTRY_COMPARE(view.currentIndex().row(), kLines - 1);
    // Following the end moves the selection to the newest line instead of extending it over the
    // lines passed.
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
    // Scrolled to the end: the top row shown is one of the last.
    QVERIFY(view.indexAt(QPoint(1, 1)).row() > kLines - 50);
}

namespace {

using Gesture = std::function<void(COperationLogView&)>;

// The point is in viewport coordinates, which is why the mouse gestures go to the viewport and not
// to the view. It is worked out when a gesture runs, so it takes account of scrolling up to then.
QPoint RowCentre(const COperationLogView& view, int row) {
    return view.visualRect(view.model()->index(row, 0)).center();
}

// Captures by value, because the gesture is stored in the test table and runs long after this call
// has returned.
Gesture Click(int row, Qt::KeyboardModifiers modifiers = {}) {
    return [row, modifiers](COperationLogView& view) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, RowCentre(view, row));
    };
}

Gesture Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    return [key, modifiers](COperationLogView& view) { QTest::keyClick(&view, key, modifiers); };
}

Gesture Drag(int from, int to) {
    return [from, to](COperationLogView& view) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, RowCentre(view, from));
        // Built by hand to say that the left button is held during the move; the button that
        // caused the event is none. The single move jumps straight to the target row, so the view
        // must select the rows in between itself.
        QMouseEvent move(QEvent::MouseMove, RowCentre(view, to),
                         view.viewport()->mapToGlobal(RowCentre(view, to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, RowCentre(view, to));
    };
}

// A shown view of `lines` lines "line N", once they are all rows.
bool ShowLines(COperationLogView& view, int lines) {
    // Returns false if the window is not exposed or the rows do not appear in time, leaving the
    // caller to fail the test.
    view.resize(400, 200);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        return false;
    }
    for (int i = 0; i < lines; ++i) {
        // Even-numbered lines end in CR, so a copied selection can show both escaped and plain
        // lines.
        view.AppendLog("line " + std::to_string(i) + (i % 2 == 0 ? "\r" : ""));
    }
    return QTest::qWaitFor([&] { return view.model()->rowCount() == lines; });
}

}  // namespace

void OperationLogTest::operatorSelectsWithMouseAndKeysAndCopies_data() {
    QTest::addColumn<std::vector<Gesture>>("gestures");
    QTest::addColumn<std::set<int>>("selected");
    QTest::addColumn<int>("current");
    QTest::newRow("click") << std::vector{Click(3)} << std::set{3} << 3;
    // The anchor stays at row 4: the first shift-click selects 4 to 6, the second replaces that
    // with 2 to 4 and so drops 5 and 6.
    QTest::newRow("shift-click down and up")
        << std::vector{Click(4), Click(6, Qt::ShiftModifier), Click(2, Qt::ShiftModifier)}
        << std::set{2, 3, 4} << 2;
    // Row 5 is added and then taken away, yet it stays current, as the last row clicked. The
    // current row need not be selected.
    QTest::newRow("control-click adds and takes away")
        << std::vector{Click(1), Click(5, Qt::ControlModifier), Click(7, Qt::ControlModifier),
                       Click(5, Qt::ControlModifier)}
        << std::set{1, 7} << 5;
    // The plain arrow moves both selection and anchor from 2 to 3; the two shifted ones then
    // extend from 3 to 5, leaving row 2 out.
    QTest::newRow("arrows, shift extends")
        << std::vector{Click(2), Key(Qt::Key_Down), Key(Qt::Key_Down, Qt::ShiftModifier),
                       Key(Qt::Key_Down, Qt::ShiftModifier)}
        << std::set{3, 4, 5} << 5;
    QTest::newRow("up at the top stays")
        << std::vector{Click(0), Key(Qt::Key_Up)} << std::set{0} << 0;
    QTest::newRow("drag") << std::vector{Drag(1, 4)} << std::set{1, 2, 3, 4} << 4;
    QTest::newRow("select all") << std::vector{Click(3), Key(Qt::Key_A, Qt::ControlModifier)}
                                << std::set{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 3;
}

// As in a list box: click, shift and control with the mouse, arrows with shift, drag; the copy
// holds the selected lines in order, each escaped as the saved log has it.
void OperationLogTest::operatorSelectsWithMouseAndKeysAndCopies() {
    QFETCH(std::vector<Gesture>, gestures);
    QFETCH(std::set<int>, selected);
    QFETCH(int, current);
    COperationLogView view;
    QVERIFY(ShowLines(view, 10));
    view.activateWindow();
    view.setFocus();
    // Each case opens with a plain click or drag, which replaces the row selected by following the
    // end.
    for (const Gesture& gesture : gestures) {
        gesture(view);
    }
    std::set<int> rows;
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    QCOMPARE(rows, selected);
    QCOMPARE(view.currentIndex().row(), current);
    view.CopySelection();
    QString copied;
    for (const int row : selected) {
        copied += QStringLiteral("line %1%2\n").arg(row).arg(row % 2 == 0 ? "\\r" : "");
    }
    QCOMPARE(QApplication::clipboard()->text(), copied);
}

// The rows are painted where the view says they are, the current one highlighted; the wheel
// and the keys scroll by whole rows.
void OperationLogTest::showsTheLinesAndScrollsWithWheelAndKeys() {
    constexpr int kLines = 1000;
    COperationLogView view;
    QVERIFY(ShowLines(view, kLines));
    QTRY_COMPARE(view.currentIndex().row(), kLines - 1);
    // Counts whole rows only. If 12 fit, the top row at the end of the log is 988 and the twelfth
    // is 999.
    const int shown = view.viewport()->height() / view.RowHeight();
    QVERIFY(shown > 3);
    QCOMPARE(view.indexAt(QPoint(1, 1)).row(), kLines - shown);
    QCOMPARE(view.indexAt(QPoint(1, (shown - 1) * view.RowHeight() + 1)).row(), kLines - 1);

    const QImage picture = view.viewport()->grab().toImage();
    const QRect last = view.visualRect(view.model()->index(kLines - 1, 0));
    const QColor highlight = view.palette().color(QPalette::Active, QPalette::Highlight);
    // The style may shade the highlight a little.
    const auto near = [](const QColor& a, const QColor& b) {
        // Sums the differences of the three channels: 5 in each gives 15 and passes, 6 in each
        // gives 18 and fails.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <
               16;
    };
    // Sampled near the right edge, clear of the short text at the left.
    QVERIFY(near(picture.pixelColor(last.right() - 2, last.center().y()), highlight));
    const QRect above = view.visualRect(view.model()->index(kLines - 2, 0));
    QVERIFY(near(picture.pixelColor(above.right() - 2, above.center().y()),
                 view.palette().color(QPalette::Active, QPalette::Base)));
    const auto inked = [&picture](const QRect& row) {
        // The background is taken from the row itself, so the check works on the highlighted row
        // and on a plain one. Any differing pixel in the first 40 columns counts as text.
        const QColor ground = picture.pixelColor(row.right() - 2, row.center().y());
        for (int x = row.left(); x < row.left() + 40; ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                if (picture.pixelColor(x, y) != ground) {
                    return true;
                }
            }
        }
        return false;
    };
    QVERIFY(inked(last));
    QVERIFY(inked(above));

    const QPoint inside = view.viewport()->rect().center();
    // An angle of 120 is one wheel notch, and positive means up. With 12 rows shown and 3 lines
    // per notch, the top row goes from 988 to 985.
    QWheelEvent wheel(inside, view.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    QCOMPARE(view.indexAt(QPoint(1, 1)).row(), kLines - shown - QApplication::wheelScrollLines());

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.indexAt(QPoint(1, 1)).row(), 0);
    QCOMPARE(view.currentIndex().row(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown);
    // Page Down moves the current row from 0 to `shown`, the first row that did not fit, so the
    // view must scroll to bring it wholly inside.
    QCOMPARE(view.currentIndex().row(), shown);
    QVERIFY(view.visualRect(view.currentIndex()).bottom() < view.viewport()->height());
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.indexAt(QPoint(1, 1)).row(), kLines - shown);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

// Horizontal units are multiplied by baseX / 4 and vertical ones by baseY / 8.
void OperationLogTest::dialogUnitsBecomePixels_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<QRect>("pixels");
    // Halves round up, as MulDiv does.
    QTest::newRow("port list") << QRect(66, 6, 186, 30) << 7 << 16 << QRect(116, 12, 326, 60);
    // x is 19 * 6 / 4 = 28.5, so 29, and the height is 90 * 13 / 8 = 146.25, so 146. The width is
    // rounded by itself, 343.5 to 344; subtracting rounded edges would give 372 - 29 = 343.
    QTest::newRow("log") << QRect(19, 108, 229, 90) << 6 << 13 << QRect(29, 176, 344, 146);
    QTest::newRow("origin") << QRect(0, 0, 4, 8) << 5 << 11 << QRect(0, 0, 5, 11);
}

void OperationLogTest::dialogUnitsBecomePixels() {
    QFETCH(QRect, units);
    QFETCH(int, baseX);
    QFETCH(int, baseY);
    QFETCH(QRect, pixels);
    QCOMPARE(ToPixels(units, DialogBaseUnits{baseX, baseY}), pixels);
}

QTEST_MAIN(OperationLogTest)
#include "OperationLogTest.moc"
