// The window, two ways.
// At a 1 ms tick with the trend chart and the steering panel shown: how long each tick takes the
// window, and how late the 1 ms timer fires while the chart redraws. The chart first gets two
// hours of simulated time, so it holds the most points it ever keeps.
// Start-up: the real program started again and again on the offscreen platform, from its exec to
// the first frame it paints (Qt reports each flush of a painted window on its
// "qt.widgets.painting" log channel); the run is then ended as a session's end ends it.
// Usage: trevano_window_bench [SECONDS]                   (default 600)
//        trevano_window_bench --startup TREVANO [STARTS]  (default 20)
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QXYSeries>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "WindowStartup.h"
#include "serial/qt/PortCatalog.h"
#include "support/EngineFakes.h"
#include "ui/SteeringPanel.h"
#include "ui/TrendChart.h"
#include "ui/TrevanoDlg.h"

namespace {

double Percentile(std::vector<double>& values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

int RunTicks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("trevano.conf")), QSettings::IniFormat);
    CPortCatalog ports(settings, {}, dir.filePath(QStringLiteral("tty")));
    SilentBeeper beeper;
    CTrevanoDlg dialog(settings, ports, beeper);
    // This benchmark runs the ticks itself, so that it can time each one.
    dialog.Station().TickTimer().stop();
    CController& controller = dialog.Station().Steering().Controller();
    dialog.show();
    dialog.Panel().show();
    dialog.Chart().show();
    controller.Execute("mount", SourceOfKind("window"));

    // Two hours at one tick a second.
    for (int tick = 0; tick < 2 * 60 * 60; ++tick) {
        dialog.OnTimer();
    }
    controller.Execute("tick 1", SourceOfKind("window"));
    QApplication::processEvents();

    std::vector<double> tickUs;
    std::vector<double> lateUs;
    tickUs.reserve(static_cast<std::size_t>(seconds) * 1000);
    lateUs.reserve(static_cast<std::size_t>(seconds) * 1000);
    QElapsedTimer clock;
    QElapsedTimer run;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    std::int64_t previous = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const std::int64_t start = clock.nsecsElapsed();
        if (previous >= 0) {
            lateUs.push_back(static_cast<double>(start - previous) / 1e3 - 1000.0);
        }
        dialog.OnTimer();
        const std::int64_t end = clock.nsecsElapsed();
        tickUs.push_back(static_cast<double>(end - start) / 1e3);
        previous = start;
        if (run.elapsed() >= seconds * 1000LL) {
            QApplication::quit();
        }
    });
    clock.start();
    run.start();
    timer.start(1);
    QApplication::exec();

    const double maxTick = *std::max_element(tickUs.begin(), tickUs.end());
    const double maxLate = *std::max_element(lateUs.begin(), lateUs.end());
    std::printf("ticks run          %zu in %d s (%.1f %% of one per ms)\n", tickUs.size(), seconds,
                100.0 * static_cast<double>(tickUs.size()) / (seconds * 1000.0));
    std::printf("tick handling      p50 %.1f us  p99 %.1f us  p99.9 %.1f us  max %.1f us\n",
                Percentile(tickUs, 0.5), Percentile(tickUs, 0.99), Percentile(tickUs, 0.999),
                maxTick);
    std::printf("timer late by      p50 %.1f us  p99 %.1f us  p99.9 %.1f us  max %.1f us\n",
                Percentile(lateUs, 0.5), Percentile(lateUs, 0.99), Percentile(lateUs, 0.999),
                maxLate);
    std::printf("points per curve   %lld drawn of %lld kept\n",
                static_cast<long long>(dialog.Chart().Series(CTrendChart::kLoad).count()),
                static_cast<long long>(CTrendChart::kKeptMs / 1000));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--startup") == 0) {
        return RunStartups(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    }
    return RunTicks(argc, argv);
}
