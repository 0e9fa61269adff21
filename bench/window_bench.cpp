// The window, three ways.
// At a 1 ms tick with the trend chart and the steering panel shown: how long each tick takes the
// window, and how late the 1 ms timer fires while the chart redraws. The chart first gets two
// hours of simulated time, so it holds the most points it ever keeps.
// The operation log up to ROWS lines, shown and following the end: lines come in bursts of
// kLogBurst and the event loop runs after each, as between reads of a flooding station. Every
// event the application handles is timed; those during which rows appeared are the
// announcements of new lines, the others mostly paints.
// Start-up: the real program started again and again on the offscreen platform, from its exec to
// the first frame it paints (Qt reports each flush of a painted window on its
// "qt.widgets.painting" log channel); the run is then ended as a session's end ends it.
// Usage: trevano_window_bench [SECONDS]                   (default 600)
//        trevano_window_bench --log [ROWS]                (default 10000000)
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
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "WindowStartup.h"
#include "serial/qt/PortCatalog.h"
#include "support/EngineFakes.h"
#include "ui/OperationLogView.h"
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
    controller.Execute("mount");

    // Two hours at one tick a second.
    for (int tick = 0; tick < 2 * 60 * 60; ++tick) {
        dialog.OnTimer();
    }
    controller.Execute("tick 1");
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

constexpr int kLogBurst = 8192;
constexpr double kAnnouncementGoalMs = 16;

// This thread's processor time in ms: on a busy machine, what an event costs, waits for a core
// left out.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times each event it delivers from the event loop (not those sent while handling another), in
// wall time and in processor time.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    const COperationLogView* view = nullptr;
    // Milliseconds each, with the rows shown after it.
    std::vector<std::pair<double, int>> announcements;
    std::vector<std::pair<double, int>> announcementsCpu;
    double slowestOtherMs = 0;
    double slowestOtherCpuMs = 0;
    QString slowestOther;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0 || view == nullptr) {
            return QApplication::notify(receiver, event);
        }
        const int rowsBefore = view->model()->rowCount();
        ++m_depth;
        const double cpuStart = ThreadCpuMs();
        m_clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        const double cpuMs = ThreadCpuMs() - cpuStart;
        --m_depth;
        const int rows = view->model()->rowCount();
        if (rows != rowsBefore) {
            announcements.emplace_back(ms, rows);
            announcementsCpu.emplace_back(cpuMs, rows);
            return handled;
        }
        slowestOtherCpuMs = std::max(slowestOtherCpuMs, cpuMs);
        if (ms > slowestOtherMs) {
            slowestOtherMs = ms;
            slowestOther = QStringLiteral("event %1 to a %2 at %3 rows")
                               .arg(static_cast<int>(event->type()))
                               .arg(QLatin1String(receiver->metaObject()->className()))
                               .arg(rows);
        }
        return handled;
    }

private:
    int m_depth = 0;
    QElapsedTimer m_clock;
};

int RunLog(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TimingApplication app(argc, argv);
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10'000'000;
    COperationLogView view;
    view.resize(460, 180);
    view.show();
    QApplication::processEvents();
    app.view = &view;
    QElapsedTimer run;
    run.start();
    for (int appended = 0; appended < rows;) {
        const int burst = std::min(kLogBurst, rows - appended);
        for (int i = 0; i < burst; ++i, ++appended) {
            view.AppendLog("12:00:05 - Send: B" + std::to_string(100 + appended % 900) +
                           "\r(5 bytes)");
        }
        while (view.model()->rowCount() < appended) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    QApplication::processEvents();
    app.view = nullptr;

    std::vector<double> ms;
    std::pair<double, int> slowest{0, 0};
    std::pair<double, int> slowestPastMillions{0, 0};
    for (const auto& announcement : app.announcements) {
        ms.push_back(announcement.first);
        slowest = std::max(slowest, announcement);
        if (announcement.second > rows - 1'000'000) {
            slowestPastMillions = std::max(slowestPastMillions, announcement);
        }
    }
    std::vector<double> cpuMs;
    std::pair<double, int> slowestCpu{0, 0};
    for (const auto& announcement : app.announcementsCpu) {
        cpuMs.push_back(announcement.first);
        slowestCpu = std::max(slowestCpu, announcement);
    }
    const bool following =
        view.currentIndex().row() == rows - 1 && view.selectionModel()->selectedRows().size() == 1;
    std::printf("log rows           %d in %.1f s, %zu announcements of %d lines\n", rows,
                static_cast<double>(run.elapsed()) / 1e3, ms.size(), kLogBurst);
    std::printf(
        "announcement       p50 %.2f ms  p99 %.2f ms  max %.2f ms at %d rows "
        "(goal at most %.0f ms: %s)\n",
        Percentile(ms, 0.5), Percentile(ms, 0.99), slowest.first, slowest.second,
        kAnnouncementGoalMs, slowest.first <= kAnnouncementGoalMs ? "yes" : "NO");
    std::printf("last million rows  max %.2f ms at %d rows\n", slowestPastMillions.first,
                slowestPastMillions.second);
    std::printf("  processor time   p50 %.2f ms  p99 %.2f ms  max %.2f ms at %d rows\n",
                Percentile(cpuMs, 0.5), Percentile(cpuMs, 0.99), slowestCpu.first,
                slowestCpu.second);
    std::printf("other events       max %.2f ms (%s), processor time max %.2f ms\n",
                app.slowestOtherMs, qPrintable(app.slowestOther), app.slowestOtherCpuMs);
    std::printf("follows the end    %s\n", following ? "yes" : "NO");
    return following ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--startup") == 0) {
        return RunStartups(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    }
    if (argc > 1 && std::strcmp(argv[1], "--log") == 0) {
        return RunLog(argc, argv);
    }
    return RunTicks(argc, argv);
}
