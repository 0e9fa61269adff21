// The About box and the program's icon.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/Version.h"
#include "ui/ProgramIcon.h"

// Checks that the program's icon has a picture of its own at seven sizes, then reads the About
// box's title, labels and single button before running it modally. A click queued ahead of time
// closes the box and ends the test.
class AboutDlgTest : public QObject {
    Q_OBJECT

private slots:
    void iconHoldsEveryDesktopSize();
    void showsIconVersionAndClosesWithOk();
};

void AboutDlgTest::iconHoldsEveryDesktopSize() {
    const QIcon icon = ProgramIcon();
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
        // pixmap() may scale a larger picture down to fit, so the check above can pass for a size
        // the icon lacks; this one asks for the size itself.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    }
}

void AboutDlgTest::showsIconVersionAndClosesWithOk() {
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("关于 Trevano"));
    QStringList texts;
    bool hasIcon = false;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        texts << label->text();
        hasIcon = hasIcon || !label->pixmap().isNull();
    }
    // The release by the first two numbers of the program's --version ("1.0" of 1.0.0.1).
    const QString release =
        QString::fromUtf8(kVersionNumber.data(), static_cast<qsizetype>(kVersionNumber.size()))
            .section(u'.', 0, 1);
    QVERIFY2(texts.contains(QStringLiteral("Trevano，%1 版").arg(release)),
             qPrintable(texts.join(u'|')));
    QVERIFY(hasIcon);
    const QList<QPushButton*> buttons = about.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.front()->text(), QStringLiteral("确定"));
    // exec() blocks in an event loop of its own, so the click has to be queued first; the zero
    // timer fires once that loop runs.
    QTimer::singleShot(0, buttons.front(),
                       [&] { QTest::mouseClick(buttons.front(), Qt::LeftButton); });
    QCOMPARE(about.exec(), static_cast<int>(QDialog::Accepted));
}

QTEST_MAIN(AboutDlgTest)
#include "AboutDlgTest.moc"
