// Thinning a trend curve to the pixel columns of its plot.
#include <QTest>
#include <algorithm>
#include <cmath>

#include "ui/TrendThinning.h"

namespace {

// One point a second for `seconds`, x in minutes, y from `value`.
template <typename Value>
QList<QPointF> Curve(int seconds, Value value) {
    QList<QPointF> points;
    for (int s = 0; s < seconds; ++s) {
        points.append(QPointF(s / 60.0, value(s)));
    }
    return points;
}

double Lowest(const QList<QPointF>& points) {
    return std::min_element(points.begin(), points.end(),
                            [](QPointF a, QPointF b) { return a.y() < b.y(); })
        ->y();
}

double Highest(const QList<QPointF>& points) {
    return std::max_element(points.begin(), points.end(),
                            [](QPointF a, QPointF b) { return a.y() < b.y(); })
        ->y();
}

}  // namespace

class TrendThinningTest : public QObject {
    Q_OBJECT

private slots:
    void keepsPeaksOrderAndEnds_data();
    void keepsPeaksOrderAndEnds();
    void fewPointsStayAsTheyAre();
};

void TrendThinningTest::keepsPeaksOrderAndEnds_data() {
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("columns");
    // Two hours of a heart rate that jumps every second: a single high second must stay.
    QList<QPointF> spiky = Curve(7200, [](int s) { return 100 + (s % 7) - (s % 3); });
    spiky[4321].setY(190);
    spiky[5000].setY(20);
    QTest::newRow("spikes, 800 columns") << spiky << 800;
    QTest::newRow("ramp, 1 column") << Curve(7200, [](int s) { return s / 30; }) << 1;
    QTest::newRow("falling, 333 columns") << Curve(3000, [](int s) { return 3000 - s; }) << 333;
    QTest::newRow("flat, 100 columns") << Curve(7200, [](int) { return 60; }) << 100;
}

void TrendThinningTest::keepsPeaksOrderAndEnds() {
    QFETCH(QList<QPointF>, points);
    QFETCH(int, columns);
    const double from = points.front().x();
    const double to = points.back().x();
    const QList<QPointF> thinned = ThinToColumns(points, from, to, columns);

    QVERIFY2(thinned.size() <= 2 * columns + 2, qPrintable(QString::number(thinned.size())));
    QCOMPARE(thinned.front(), points.front());
    QCOMPARE(thinned.back(), points.back());
    QCOMPARE(Lowest(thinned), Lowest(points));
    QCOMPARE(Highest(thinned), Highest(points));
    QVERIFY(std::adjacent_find(thinned.begin(), thinned.end(), [](QPointF a, QPointF b) {
                return b.x() <= a.x();
            }) == thinned.end());
    // Every point drawn is one of the curve's, and each column's extremes are among them.
    const double perColumn = columns / (to - from);
    for (const QPointF& point : thinned) {
        QVERIFY(points.contains(point));
    }
    for (int column = 0; column < columns; ++column) {
        QList<QPointF> inColumn;
        QList<QPointF> drawn;
        for (const QPointF& point : points) {
            if (std::floor((point.x() - from) * perColumn) == column) {
                inColumn.append(point);
            }
        }
        for (const QPointF& point : thinned) {
            if (std::floor((point.x() - from) * perColumn) == column) {
                drawn.append(point);
            }
        }
        if (!inColumn.isEmpty()) {
            QVERIFY(!drawn.isEmpty());
            QCOMPARE(Lowest(drawn), Lowest(inColumn));
            QCOMPARE(Highest(drawn), Highest(inColumn));
        }
    }
}

void TrendThinningTest::fewPointsStayAsTheyAre() {
    const QList<QPointF> points = Curve(200, [](int s) { return s % 5; });
    QCOMPARE(ThinToColumns(points, 0, 10, 100), points);
    QCOMPARE(ThinToColumns(points, 0, 10, 0), points);  // a chart not laid out yet
    QCOMPARE(ThinToColumns({}, 0, 10, 100), QList<QPointF>());
}

QTEST_MAIN(TrendThinningTest)
#include "TrendThinningTest.moc"
