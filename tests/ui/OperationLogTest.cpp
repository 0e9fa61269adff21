// The operation log's model and list, and the dialog-unit conversion.
#include <QSignalSpy>
#include <QTest>

#include "ui/DialogUnits.h"
#include "ui/OperationLogModel.h"
#include "ui/OperationLogView.h"

class OperationLogTest : public QObject {
    Q_OBJECT

private slots:
    void linesKeepTheirBytesAndShowOnOneRow_data();
    void linesKeepTheirBytesAndShowOnOneRow();
    void clearEmptiesTheLog();
    void eachBurstOfLinesShowsInOneInsertionInOrder();
    void holdsAMillionLinesAndFollowsTheEnd();
    void dialogUnitsBecomePixels_data();
    void dialogUnitsBecomePixels();
};

void OperationLogTest::linesKeepTheirBytesAndShowOnOneRow_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("串口成功关闭!") << QStringLiteral("串口成功关闭!");
    QTest::newRow("CR") << QByteArray("12:00:05 - Recv: W100\r")
                        << QStringLiteral("12:00:05 - Recv: W100↵");
    QTest::newRow("CR LF") << QByteArray("12:00:05 - Send: a\r\nb\r(5 bytes)")
                           << QStringLiteral("12:00:05 - Send: a↵↓b↵(5 bytes)");
    QTest::newRow("other controls")
        << QByteArray("\x01\t\x1f\x7f", 4) << QStringLiteral("\\x01\\x09\\x1f\\x7f");
    QTest::newRow("received Latin-1 bytes as UTF-8")
        << QByteArray("Recv: \xc3\xbf") << QStringLiteral("Recv: ÿ");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("longer than the store's blocks")
        << QByteArray(300 * 1024, 'x') << QString(300 * 1024, u'x');
}

void OperationLogTest::linesKeepTheirBytesAndShowOnOneRow() {
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    COperationLogModel model;
    model.Append("before");
    model.Append(line.toStdString());
    model.Append("after");
    model.ShowNewLines();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(QByteArray::fromStdString(std::string(model.Line(1))), line);
    const QModelIndex index = model.index(1);
    QCOMPARE(index.data(Qt::DisplayRole).toString(), shown);
    QCOMPARE(index.data(COperationLogModel::kRawTextRole).toString(), QString::fromUtf8(line));
    QCOMPARE(model.index(2).data().toString(), QStringLiteral("after"));
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("before"));
}

void OperationLogTest::clearEmptiesTheLog() {
    COperationLogView view;
    view.AppendLog("one");
    view.AppendLog("two");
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
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    int appended = 0;
    for (const int burst : {1000, 10}) {
        const int first = appended;
        for (int i = 0; i < burst; ++i) {
            view.AppendLog("line " + std::to_string(appended++));
        }
        QTRY_COMPARE(view.model()->rowCount(), appended);
        QCOMPARE(inserted.size(), 1);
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
    for (int i = 0; i < kLines; ++i) {
        view.AppendLog("12:00:05 - Recv: W" + std::to_string(i) + "\r");
    }
    QTRY_COMPARE(view.model()->rowCount(), kLines);
    QCOMPARE(view.model()->index(123456, 0).data(COperationLogModel::kRawTextRole).toString(),
             QStringLiteral("12:00:05 - Recv: W123456\r"));
    QTRY_COMPARE(view.currentIndex().row(), kLines - 1);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
    // Scrolled to the end: the top row shown is one of the last.
    QVERIFY(view.indexAt(QPoint(1, 1)).row() > kLines - 50);
}

void OperationLogTest::dialogUnitsBecomePixels_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<QRect>("pixels");
    // Halves round up, as MulDiv does.
    QTest::newRow("port list") << QRect(66, 6, 186, 30) << 7 << 16 << QRect(116, 12, 326, 60);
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
