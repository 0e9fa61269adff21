#pragma once

// The window's start-up, timed from outside: the real program is started on the offscreen
// platform with a fresh settings folder, and the clock stops at the first line Qt writes on its
// "qt.widgets.painting" channel when a painted frame is flushed to the window. Each start is then
// ended with SIGTERM, as a session's end ends it. One more start under LD_DEBUG=statistics shows
// what the dynamic loader took of it.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace window_startup {

using Clock = std::chrono::steady_clock;

// One start: its time, and what the program wrote on standard error until its first frame.
struct Start {
    std::optional<double> ms;  // exec to the first flushed frame
    std::string stderrText;
};

inline std::vector<std::string> Environment(const std::string& folder, bool loaderStatistics) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "QT_LOGGING_RULES" && name != "XDG_CONFIG_HOME" &&
            name != "XDG_RUNTIME_DIR" && name != "LD_DEBUG") {
            env.push_back(text);
        }
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QT_LOGGING_RULES=qt.widgets.painting=true");
    env.push_back("XDG_CONFIG_HOME=" + folder);
    env.push_back("XDG_RUNTIME_DIR=" + folder);
    if (loaderStatistics) {
        env.push_back("LD_DEBUG=statistics");
    }
    return env;
}

inline Start StartOnce(const std::string& program, bool loaderStatistics) {
    Start start;
    QTemporaryDir folder;  // made private to its owner, as a runtime folder must be
    const std::vector<std::string> env = Environment(folder.path().toStdString(), loaderStatistics);
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return start;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const Clock::time_point begin = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);
    if (spawned != 0) {
        close(errPipe[0]);
        return start;
    }
    char buffer[4096];
    pollfd readable{errPipe[0], POLLIN, 0};
    while (!start.ms && poll(&readable, 1, 10'000) > 0) {
        const ssize_t got = read(errPipe[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        start.stderrText.append(buffer, static_cast<std::size_t>(got));
        if (start.stderrText.find("Flushing") != std::string::npos) {
            start.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        }
    }
    kill(pid, SIGTERM);
    // What a loader writes as the program ends is not wanted; the pipe is drained so the
    // program never waits on it.
    while (read(errPipe[0], buffer, sizeof buffer) > 0) {
    }
    close(errPipe[0]);
    waitpid(pid, nullptr, 0);
    return start;
}

// The first number after `label` in the loader's statistics, or -1.
inline double LoaderFigure(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

// The processor's clock in MHz as the kernel reports it; the loader counts in its cycles.
inline double ProcessorMhz() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("cpu MHz", 0) == 0) {
            return std::atof(line.c_str() + line.find(':') + 1);
        }
    }
    return 0;
}

}  // namespace window_startup

inline int RunStartups(const std::string& program, int starts) {
    using namespace window_startup;
    StartOnce(program, false);  // warms the file cache; not counted
    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        const Start start = StartOnce(program, false);
        if (!start.ms) {
            std::fprintf(stderr, "start %d painted no frame; its standard error:\n%s\n", i + 1,
                         start.stderrText.c_str());
            return 1;
        }
        ms.push_back(*start.ms);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("window start-up, exec to the first painted frame (offscreen), %d starts\n",
                starts);
    std::printf("  median %.1f ms   min %.1f ms   max %.1f ms   (no goal: reported)\n",
                ms[ms.size() / 2], ms.front(), ms.back());

    const Start statistics = StartOnce(program, true);
    const double cycles =
        LoaderFigure(statistics.stderrText, "total startup time in dynamic loader:");
    const double relocations = LoaderFigure(statistics.stderrText, "number of relocations:");
    const double mhz = ProcessorMhz();
    if (cycles >= 0 && mhz > 0) {
        std::printf(
            "  of which the dynamic loader: %.1f ms (%.0f cycles at %.0f MHz), %.0f "
            "relocations\n",
            cycles / (mhz * 1e3), cycles, mhz, relocations);
    }
    return 0;
}
