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
#include <QXYSeries>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "WindowStartup.h"
#include "serial/qt/PortCatalog.h"
#include "station/qt/TickTimer.h"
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

// This thread's processor time in ms: on a busy machine, what an event costs, waits for a core
// left out.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times each event it delivers from the event loop (not those sent while handling another), in
// wall and processor time, and tells those during which `count` changed from the others.
class TimingApplication final : public QApplication {
public:
    struct Timed {
        double wallMs;
        double cpuMs;
        long long count;  // after the event
    };

    using QApplication::QApplication;

    // Nothing is timed while it is empty.
    std::function<long long()> count;
    std::vector<Timed> changing;
    std::vector<Timed> others;
    QString slowestOther;
    // Processor time of the other events by event type and receiver's class.
    std::map<QString, double> otherCpuByKind;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0 || !count) {
            return QApplication::notify(receiver, event);
        }
        const long long before = count();
        ++m_depth;
        const double cpuStart = ThreadCpuMs();
        m_clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const Timed timed{static_cast<double>(m_clock.nsecsElapsed()) / 1e6,
                          ThreadCpuMs() - cpuStart, count()};
        --m_depth;
        if (timed.count != before) {
            changing.push_back(timed);
            return handled;
        }
        const QString kind = QStringLiteral("event %1 to a %2")
                                 .arg(static_cast<int>(event->type()))
                                 .arg(QLatin1String(receiver->metaObject()->className()));
        otherCpuByKind[kind] += timed.cpuMs;
        if (others.empty() || timed.wallMs > m_slowestOtherMs) {
            m_slowestOtherMs = timed.wallMs;
            slowestOther = kind;
        }
        others.push_back(timed);
        return handled;
    }

private:
    int m_depth = 0;
    double m_slowestOtherMs = 0;
    QElapsedTimer m_clock;
};

std::vector<double> WallMs(const std::vector<TimingApplication::Timed>& events) {
    std::vector<double> ms;
    for (const auto& timed : events) {
        ms.push_back(timed.wallMs);
    }
    return ms;
}

std::vector<double> CpuMs(const std::vector<TimingApplication::Timed>& events) {
    std::vector<double> ms;
    for (const auto& timed : events) {
        ms.push_back(timed.cpuMs);
    }
    return ms;
}

int RunTicks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TimingApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("trevano.conf")), QSettings::IniFormat);
    CPortCatalog ports(settings, {}, dir.filePath(QStringLiteral("tty")));
    SilentBeeper beeper;
    CTrevanoDlg dialog(settings, ports, beeper);
    // This benchmark runs the ticks itself, so that it can time each one.
    dialog.Station().TickTimer().Stop();
    CController& controller = dialog.Station().Controller();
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
    // The station's own kind of tick timer, so that its firings are what a station gets.
    CTickTimer timer;
    timer.SetPeriod(1);
    std::int64_t previous = -1;
    QObject::connect(&timer, &CTickTimer::fired, [&] {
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
    app.count = [&controller] { return static_cast<long long>(controller.Ticks()); };
    clock.start();
    run.start();
    timer.Start();
    QApplication::exec();
    app.count = nullptr;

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
    // Qt skips the firings of a timer that came due while the loop was busy: each millisecond
    // spent in other events is a tick lost, on a core of its own.
    std::vector<double> otherCpu = CpuMs(app.others);
    double otherCpuTotal = 0;
    for (const double ms : otherCpu) {
        otherCpuTotal += ms;
    }
    // A timer firing is skipped only once it is a whole period overdue: an event of d ms costs
    // about d - 1 ticks, on a core of its own.
    double ticksLost = 0;
    for (const double ms : otherCpu) {
        ticksLost += std::max(0.0, ms - 1.0);
    }
    std::vector<double> otherWall = WallMs(app.others);
    std::printf(
        "other events       %zu, processor time %.1f ms a second of the run (%.2f %%), "
        "p99.9 %.2f ms, max %.2f ms; wall max %.2f ms (%s)\n",
        otherCpu.size(), otherCpuTotal / seconds, otherCpuTotal / (seconds * 10.0),
        Percentile(otherCpu, 0.999), Percentile(otherCpu, 1.0), Percentile(otherWall, 1.0),
        qPrintable(app.slowestOther));
    std::vector<std::pair<double, QString>> kinds;
    for (const auto& [kind, ms] : app.otherCpuByKind) {
        kinds.emplace_back(ms, kind);
    }
    std::sort(kinds.rbegin(), kinds.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(kinds.size(), 4); ++i) {
        std::printf("  of which         %.1f ms a second: %s\n", kinds[i].first / seconds,
                    qPrintable(kinds[i].second));
    }
    std::printf("on a core of its own, from processor time: %.2f %% of the ticks would run\n",
                100.0 - 100.0 * ticksLost / (seconds * 1000.0));
    std::printf("points per curve   %lld drawn of %lld kept\n",
                static_cast<long long>(dialog.Chart().Series(CTrendChart::kLoad).count()),
                static_cast<long long>(CTrendChart::kKeptMs / 1000));
    return 0;
}

constexpr int kLogBurst = 8192;
constexpr double kAnnouncementGoalMs = 16;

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
    app.count = [&view] { return static_cast<long long>(view.model()->rowCount()); };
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
    app.count = nullptr;

    const auto slowest = [](const std::vector<TimingApplication::Timed>& events, auto ms,
                            long long from) {
        std::pair<double, long long> found{0, 0};
        for (const auto& timed : events) {
            if (timed.count > from) {
                found = std::max(found, std::pair<double, long long>{timed.*ms, timed.count});
            }
        }
        return found;
    };
    const auto& announcements = app.changing;
    const auto wall = slowest(announcements, &TimingApplication::Timed::wallMs, 0);
    const auto cpu = slowest(announcements, &TimingApplication::Timed::cpuMs, 0);
    const auto lastMillion =
        slowest(announcements, &TimingApplication::Timed::wallMs, rows - 1'000'000LL);
    std::vector<double> wallMs = WallMs(announcements);
    std::vector<double> cpuMs = CpuMs(announcements);
    std::vector<double> otherWall = WallMs(app.others);
    std::vector<double> otherCpu = CpuMs(app.others);
    const bool following =
        view.currentIndex().row() == rows - 1 && view.selectionModel()->selectedRows().size() == 1;
    std::printf("log rows           %d in %.1f s, %zu announcements of %d lines\n", rows,
                static_cast<double>(run.elapsed()) / 1e3, announcements.size(), kLogBurst);
    std::printf(
        "announcement       p50 %.2f ms  p99 %.2f ms  max %.2f ms at %lld rows "
        "(goal at most %.0f ms: %s)\n",
        Percentile(wallMs, 0.5), Percentile(wallMs, 0.99), wall.first, wall.second,
        kAnnouncementGoalMs, wall.first <= kAnnouncementGoalMs ? "yes" : "NO");
    std::printf("  processor time   p50 %.2f ms  p99 %.2f ms  max %.2f ms at %lld rows\n",
                Percentile(cpuMs, 0.5), Percentile(cpuMs, 0.99), cpu.first, cpu.second);
    std::printf("  last million     max %.2f ms at %lld rows\n", lastMillion.first,
                lastMillion.second);
    std::printf("other events       %zu, max %.2f ms (%s), processor time max %.2f ms\n",
                otherWall.size(), Percentile(otherWall, 1.0), qPrintable(app.slowestOther),
                Percentile(otherCpu, 1.0));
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
