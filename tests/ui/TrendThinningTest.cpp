// Thinning a trend curve to the pixel columns of its plot.
#include <QTest>
#include <algorithm>
#include <cmath>

#include "ui/TrendThinning.h"

namespace {

// Two hours at one point a simulated second: the most a trend keeps.
constexpr int kCurveSeconds = 7200;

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
    void oneTickPeakAndDipStayAtEveryWidth_data();
    void oneTickPeakAndDipStayAtEveryWidth();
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

void TrendThinningTest::oneTickPeakAndDipStayAtEveryWidth_data() {
    QTest::addColumn<int>("peak");
    QTest::addColumn<int>("dip");
    QTest::newRow("first and inside") << 0 << 2400;
    QTest::newRow("side by side") << 3600 << 3601;
    QTest::newRow("inside and next to last") << 1799 << kCurveSeconds - 2;
    QTest::newRow("last and first") << kCurveSeconds - 1 << 0;
}

// Two hours of one point a second, flat but for a peak and a dip of a single second each: every
// width from one column to more columns than half the points keeps both.
void TrendThinningTest::oneTickPeakAndDipStayAtEveryWidth() {
    QFETCH(int, peak);
    QFETCH(int, dip);
    QList<QPointF> points = Curve(kCurveSeconds, [](int) { return 120; });
    points[peak].setY(200);
    points[dip].setY(40);
    const double from = points.front().x();
    const double to = points.back().x();
    QStringList lost;
    for (int columns = 1; columns <= kCurveSeconds / 2 + 1; ++columns) {
        const QList<QPointF> thinned = ThinToColumns(points, from, to, columns);
        if (thinned.size() > 2 * columns + 2) {
            lost << QStringLiteral("%1 columns: %2 points").arg(columns).arg(thinned.size());
        }
        for (const int second : {peak, dip}) {
            if (!thinned.contains(points[second])) {
                lost << QStringLiteral("%1 columns: second %2").arg(columns).arg(second);
            }
        }
    }
    QVERIFY2(lost.isEmpty(), qPrintable(lost.mid(0, 10).join(QStringLiteral(", "))));
}

QTEST_MAIN(TrendThinningTest)
#include "TrendThinningTest.moc"
