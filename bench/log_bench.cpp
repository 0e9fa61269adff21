// The window's operation log with the view shown and following the end: appended lines per
// second, how long after its append each line is painted in the view, and the memory per line.
// Each round appends the lines to a fresh view; the event loop runs after every burst of 64
// lines, as it does between reads of a flooding station.
// Usage: trevano_log_bench [LINES] [ROUNDS]   (defaults 1000000 and 5)
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ui/OperationLogView.h"

namespace {

constexpr int kBurst = 64;
constexpr double kRateGoal = 1'000'000;
constexpr double kDelayGoalMs = 20;
constexpr double kBytesPerLineGoal = 48.5;

// Small blocks plus the large ones malloc maps on their own.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A query and its reply, as a station polling the load writes them.
std::string LineOf(int i) {
    return (i % 2 == 0) ? "12:00:05 - Recv: B\r"
                        : "12:00:05 - Send: B" + std::to_string(100 + i % 900) + "\r(5 bytes)";
}

double Percentile(std::vector<double> values, double share) {
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

// Runs the event loop until `done` holds or the time is up.
template <typename Done>
bool WaitUntil(Done done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

const char* Met(bool met) { return met ? "yes" : "NO"; }

// At each paint of the view, every line up to the last row on screen counts as shown; its delay
// is the time from its append to the start of that paint.
class PaintWatch final : public QObject {
public:
    PaintWatch(const COperationLogView& view, const QElapsedTimer& clock,
               const std::vector<qint64>& appendedNs, std::vector<double>& delaysMs)
        : m_view(view), m_clock(clock), m_appendedNs(appendedNs), m_delaysMs(delaysMs) {}

    int Shown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const qint64 now = m_clock.nsecsElapsed();
            int bottom = m_view.indexAt(QPoint(0, m_view.viewport()->height() - 1)).row();
            if (bottom < 0) {
                bottom = m_view.model()->rowCount() - 1;
            }
            for (; m_shown <= bottom; ++m_shown) {
                const qint64 delay = now - m_appendedNs[static_cast<std::size_t>(m_shown)];
                m_delaysMs.push_back(static_cast<double>(delay) / 1e6);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const COperationLogView& m_view;
    const QElapsedTimer& m_clock;
    const std::vector<qint64>& m_appendedNs;
    std::vector<double>& m_delaysMs;
    int m_shown = 0;
};

// This thread's processor time: on a busy machine, what the appends cost, waits for a core left
// out.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Round {
    double linesPerSecond = 0;
    double linesPerCpuSecond = 0;
    double bytesPerLine = 0;
    double textPerLine = 0;
    bool allShownInOrder = false;
};

Round RunRound(int lines, std::vector<double>& delaysMs) {
    // Made before the heap is measured, so that only the log's own growth counts.
    std::vector<qint64> appendedNs(static_cast<std::size_t>(lines));
    delaysMs.reserve(delaysMs.size() + static_cast<std::size_t>(lines));
    COperationLogView view;
    view.resize(460, 180);
    view.show();
    if (!WaitUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 5000)) {
        std::fprintf(stderr, "the view was never shown\n");
        std::exit(2);
    }
    QElapsedTimer clock;
    PaintWatch watch(view, clock, appendedNs, delaysMs);
    view.viewport()->installEventFilter(&watch);

    Round round;
    std::size_t textBytes = 0;
    const std::size_t heapBefore = HeapInUse();
    const double cpuBefore = ThreadCpuSeconds();
    clock.start();
    for (int i = 0; i < lines; ++i) {
        std::string line = LineOf(i);
        textBytes += line.size();
        appendedNs[static_cast<std::size_t>(i)] = clock.nsecsElapsed();
        view.AppendLog(std::move(line));
        if (i % kBurst == kBurst - 1) {
            QApplication::processEvents();
        }
    }
    const bool caughtUp = WaitUntil([&] { return watch.Shown() == lines; }, 5000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    round.linesPerCpuSecond = lines / (ThreadCpuSeconds() - cpuBefore);
    round.bytesPerLine = static_cast<double>(HeapInUse() - heapBefore) / lines;
    round.linesPerSecond = lines / seconds;
    round.textPerLine = static_cast<double>(textBytes) / lines;

    round.allShownInOrder = caughtUp && view.model()->rowCount() == lines;
    for (int i = 0; round.allShownInOrder && i < lines; ++i) {
        const QString shown =
            view.model()->index(i, 0).data(COperationLogModel::kRawTextRole).toString();
        round.allShownInOrder = shown == QString::fromStdString(LineOf(i));
    }
    round.allShownInOrder = round.allShownInOrder && view.currentIndex().row() == lines - 1;
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    std::vector<double> rates;
    std::vector<double> cpuRates;
    std::vector<double> bytes;
    std::vector<double> delaysMs;
    bool allShownInOrder = true;
    double textPerLine = 0;
    for (int r = 0; r < rounds; ++r) {
        const Round round = RunRound(lines, delaysMs);
        rates.push_back(round.linesPerSecond);
        cpuRates.push_back(round.linesPerCpuSecond);
        bytes.push_back(round.bytesPerLine);
        textPerLine = round.textPerLine;
        allShownInOrder = allShownInOrder && round.allShownInOrder;
    }
    const double rate = Percentile(rates, 0.5);
    const double bytesPerLine = Percentile(bytes, 0.5);
    const double p50 = Percentile(delaysMs, 0.5);
    const double p99 = Percentile(delaysMs, 0.99);
    const double worst = *std::max_element(delaysMs.begin(), delaysMs.end());

    std::printf("Operation log, %d rounds of %d lines (text %.1f bytes a line), view following\n",
                rounds, lines, textPerLine);
    std::printf(
        "  appends      %.0f per second (median; rounds %.0f ... %.0f)   goal >= %.0f   "
        "met: %s\n",
        rate, *std::min_element(rates.begin(), rates.end()),
        *std::max_element(rates.begin(), rates.end()), kRateGoal, Met(rate >= kRateGoal));
    std::printf("  (per second of the thread's processor time: %.0f, median)\n",
                Percentile(cpuRates, 0.5));
    std::printf(
        "  append to painted  p50 %.1f ms  p99 %.1f ms  max %.1f ms   goal <= %.0f ms   "
        "met: %s\n",
        p50, p99, worst, kDelayGoalMs, Met(worst <= kDelayGoalMs));
    std::printf(
        "  memory       %.1f bytes per line (heap growth, median)   goal <= %.1f   "
        "met: %s\n",
        bytesPerLine, kBytesPerLineGoal, Met(bytesPerLine <= kBytesPerLineGoal));
    std::printf("  every line shown, in order, last selected: %s\n", Met(allShownInOrder));
    return allShownInOrder ? 0 : 1;
}
