// A window paced to one repaint a frame: changes that come every millisecond are painted together,
// and the last of them is painted.
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include "ui/FramePacer.h"

namespace {

// Paints the number it was last given, and counts its paints.
class Counter final : public QWidget {
public:
    int value = 0;
    int paints = 0;
    int paintedValue = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        paintedValue = value;
    }
};

}  // namespace

class FramePacerTest : public QObject {
    Q_OBJECT

private slots:
    void changesEveryMillisecondArePaintedOnceAFrame();
};

void FramePacerTest::changesEveryMillisecondArePaintedOnceAFrame() {
    Counter window;
    new CFramePacer(window);
    window.resize(100, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int paintsBefore = window.paints;
    constexpr int kChanges = 300;
    QElapsedTimer run;
    run.start();
    for (int change = 0; change < kChanges; ++change) {
        ++window.value;
        window.update();
        QTest::qWait(1);
    }
    const qint64 ranMs = run.elapsed();
    // Every change is painted, the last one within a few frames of it.
    QTRY_COMPARE(window.paintedValue, window.value);
    const int paints = window.paints - paintsBefore;
    QVERIFY2(paints <= ranMs / CFramePacer::kFrameMs + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints).arg(ranMs)));
    QVERIFY(paints >= 2);
}

QTEST_MAIN(FramePacerTest)
#include "FramePacerTest.moc"
