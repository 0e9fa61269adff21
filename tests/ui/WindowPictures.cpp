// Takes the pictures of the window, the steering panel and the trend chart shown in the README,
// in Chinese and in English ("-en"): a 20-minute stress test with a measurement every 3 minutes,
// run in simulated time, then a few pins and faults set. Usage: trevano_window_pictures DIR
// (under a display, e.g. xvfb-run).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "WindowBench.h"
#include "ui/SteeringPanel.h"
#include "ui/TrendChart.h"
#include "ui/WindowLanguage.h"

namespace {

constexpr int kStages = 7;
constexpr int kStageTicks = 180;
constexpr int kLoadStep = 25;

void Run(Bench& bench, int ticks) {
    for (int tick = 0; tick < ticks; ++tick) {
        bench.Dialog().OnTimer();
        QCoreApplication::processEvents();
    }
}

bool Save(QWidget& window, const QDir& dir, const QString& name) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    QTest::qWait(200);
    const QString path = dir.filePath(name);
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "cannot write", qPrintable(path));
    return saved;
}

bool TakePictures(const QDir& dir, WindowLanguage language) {
    const CWindowTranslation translation(language);
    const QString suffix = language == WindowLanguage::kEnglish ? QStringLiteral("-en") : QString();
    Bench bench;
    CTrevanoDlg& dialog = bench.Start();
    bench.OpenStation();
    CController& controller = dialog.Station().Controller();
    controller.Execute("mount", SourceOfKind("window"));
    for (int stage = 0; stage < kStages; ++stage) {
        bench.station.Send("W" + std::to_string(kLoadStep * (stage + 1)) + "\r");
        Run(bench, kStageTicks / 2);
        controller.Execute("measure", SourceOfKind("window"));
        Run(bench, kStageTicks / 2);
    }
    controller.Execute("hr 172", SourceOfKind("window"));
    controller.Execute("bp 185/95", SourceOfKind("window"));
    controller.Execute("delay 200", SourceOfKind("window"));
    controller.Execute("drop 5", SourceOfKind("window"));
    Run(bench, 1);
    dialog.Chart().Redraw();

    dialog.Chart().resize(1000, 520);
    const bool chart = Save(dialog.Chart(), dir, "trend-chart" + suffix + ".png");
    const bool panel = Save(dialog.Panel(), dir, "steering-panel" + suffix + ".png");
    const bool window = Save(dialog, dir, "window" + suffix + ".png");
    return !translation.Failed() && chart && panel && window;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const bool chinese = TakePictures(dir, WindowLanguage::kChinese);
    const bool english = TakePictures(dir, WindowLanguage::kEnglish);
    return chinese && english ? 0 : 1;
}
