// The window's operation log: memory per line and appends per second for a million lines, with
// the view shown and following the end.
#include <malloc.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "ui/OperationLogView.h"

namespace {
// Small blocks plus the large ones malloc maps on their own.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    COperationLogView view;
    view.resize(460, 180);
    view.show();
    QApplication::processEvents();

    const std::size_t heapBefore = HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    std::size_t textBytes = 0;
    for (int i = 0; i < lines; ++i) {
        // A query and its reply, as a station polling the load writes them.
        std::string line =
            (i % 2 == 0) ? "12:00:05 - Recv: B\r"
                         : "12:00:05 - Send: B" + std::to_string(100 + i % 900) + "\r(5 bytes)";
        textBytes += line.size();
        view.AppendLog(std::move(line));
        if (i % 64 == 63) {
            QApplication::processEvents();  // the event loop runs between bursts of lines
        }
    }
    QApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t heapAfter = HeapInUse();

    std::printf("Operation log store, %d lines (average text %.1f bytes)\n", lines,
                static_cast<double>(textBytes) / lines);
    std::printf("  memory   %.1f bytes per line (heap growth)\n",
                static_cast<double>(heapAfter - heapBefore) / lines);
    std::printf("  appends  %.0f per second, view following the end\n", lines / seconds);
    std::printf("  last row shown: %s\n", view.currentIndex().row() == lines - 1 ? "yes" : "NO");
    return view.currentIndex().row() == lines - 1 ? 0 : 1;
}
