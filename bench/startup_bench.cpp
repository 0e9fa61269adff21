// Measures how fast the headless simulator is ready for a station, and what many of them cost.
//
//   startup_bench startup BINARY [STARTS]            exec until the virtual port answers "I\r",
//                                                    against socat making a pty link, alternating
//   startup_bench instances BINARY [N] [SECONDS]     N simulators, each polled with "B\r" once a
//                                                    second: their CPU time and memory (PSS),
//                                                    beside N minimal responders that tick too,
//                                                    and N that also make the simulator's calls
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 10000;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// A folder of our own for one run's links and logs, removed with what is left in it.
class TempFolder {
public:
    TempFolder() {
        char dir[] = "/tmp/trevano-startup-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            Fail("mkdtemp");
        }
        m_path = dir;
    }
    ~TempFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

double Millis(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// A child process with the given standard input and output; ended with SIGTERM.
class Child {
public:
    // Runs `body` in a forked process of its own.
    explicit Child(const std::function<void()>& body) {
        m_pid = fork();
        if (m_pid < 0) {
            Fail("fork");
        }
        if (m_pid == 0) {
            body();
            _exit(0);
        }
    }
    Child(std::vector<std::string> args, int in, int out) {
        m_pid = fork();
        if (m_pid < 0) {
            Fail("fork");
        }
        if (m_pid == 0) {
            dup2(in, 0);
            dup2(out, 1);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { End(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid() const { return m_pid; }

    // Ends the process; returns the processor time it used in all, in ms.
    double End() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            rusage usage{};
            wait4(m_pid, nullptr, 0, &usage);
            m_pid = -1;
            m_cpuMs = Millis(usage.ru_utime) + Millis(usage.ru_stime);
        }
        return m_cpuMs;
    }

private:
    pid_t m_pid = -1;
    double m_cpuMs = 0;
};

// One start: wall time until usable, and the processor time of the whole run.
struct Start {
    double wallMs = 0;
    double cpuMs = 0;
};

int OpenStation(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

// Reads from `fd` until `end` has come, waiting at most until `deadline`.
bool ReadUntil(int fd, char end, Clock::time_point deadline) {
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, MillisLeft(deadline)) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        if (std::memchr(buffer, end, static_cast<std::size_t>(n)) != nullptr) {
            return true;
        }
    }
}

bool Ask(int fd, const char* query, Clock::time_point deadline) {
    const auto size = static_cast<ssize_t>(std::strlen(query));
    return write(fd, query, static_cast<std::size_t>(size)) == size &&
           ReadUntil(fd, '\r', deadline);
}

// Waits until a link appears in `folder` (watched with `watch`, an inotify descriptor) and opens.
int WaitForLink(int watch, const std::string& link, Clock::time_point deadline) {
    for (;;) {
        const int fd = OpenStation(link);
        if (fd >= 0) {
            return fd;
        }
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, MillisLeft(deadline)) <= 0) {
            throw std::runtime_error("no link at " + link);
        }
        char events[4096];
        static_cast<void>(read(watch, events, sizeof events));
    }
}

// socat making a pty link: from exec until the link exists and opens.
Start SocatStart(const TempFolder& folder, int round) {
    const std::string link = folder.Path() + "/socat" + std::to_string(round);
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, folder.Path().c_str(), IN_CREATE);
    int input[2];
    if (pipe(input) != 0) {
        Fail("pipe");
    }
    const int devNull = open("/dev/null", O_WRONLY);
    const auto start = Clock::now();
    Start result;
    Child socat({"socat", "pty,raw,echo=0,link=" + link, "-"}, input[0], devNull);
    const int fd = WaitForLink(watch, link, start + std::chrono::milliseconds(kWaitMs));
    result.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(fd);
    result.cpuMs = socat.End();
    close(input[0]);
    close(input[1]);
    close(devNull);
    close(watch);
    return result;
}

// The simulator: from exec until it has printed its path and the link answers "I\r".
Start SimulatorStart(const std::string& binary, const TempFolder& folder, int round) {
    const std::string link = folder.Path() + "/trevano" + std::to_string(round);
    int output[2];
    if (pipe(output) != 0) {
        Fail("pipe");
    }
    const int devNull = open("/dev/null", O_RDONLY);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(kWaitMs);
    Start result;
    Child sim({binary, "--headless", "--virtual", link, "--seed", "1"}, devNull, output[1]);
    close(output[1]);
    if (!ReadUntil(output[0], '\n', deadline)) {
        throw std::runtime_error("the simulator printed no path");
    }
    const int fd = OpenStation(link);
    if (fd < 0 || !Ask(fd, "I\r", deadline)) {
        throw std::runtime_error("the simulator did not answer \"I\\r\"");
    }
    result.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(fd);
    result.cpuMs = sim.End();
    close(output[0]);
    close(devNull);
    return result;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall times and processor times of a series of starts.
struct Series {
    std::vector<double> wall;
    std::vector<double> cpu;
    void Add(const Start& start) {
        wall.push_back(start.wallMs);
        cpu.push_back(start.cpuMs);
    }
    void Print(const char* name) const {
        std::printf("  %-10s median %7.2f ms   p90 %7.2f ms   min %7.2f ms   processor %6.2f ms\n",
                    name, Median(wall), Percentile(wall, 0.9), Percentile(wall, 0), Median(cpu));
    }
};

void Startup(const std::string& binary, int starts) {
    const TempFolder folder;
    Series sim;
    Series socat;
    // One start of each first, so that neither side pays for a cold page cache.
    SimulatorStart(binary, folder, -1);
    SocatStart(folder, -1);
    for (int i = 0; i < starts; ++i) {
        if (i % 2 == 0) {
            sim.Add(SimulatorStart(binary, folder, i));
            socat.Add(SocatStart(folder, i));
        } else {
            socat.Add(SocatStart(folder, i));
            sim.Add(SimulatorStart(binary, folder, i));
        }
    }
    const double ratio = Median(sim.wall) / Median(socat.wall);
    std::printf("Start-up to a usable virtual port, %d starts each, alternating\n", starts);
    sim.Print("simulator");
    socat.Print("socat");
    std::printf("  ratio of the medians %.2f x (goal at most 1.5 x): %s\n", ratio,
                ratio <= 1.5 ? "met" : "NOT MET");
}

long PssKiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

// One process serving a pseudo-terminal, and a station on it.
struct Instance {
    std::unique_ptr<Child> process;
    int station = -1;
};

// What one kind of instance cost over the measured time.
struct Cost {
    double cpuSeconds = 0;
    double runSeconds = 0;
    std::vector<double> pssMb;
};

void PollAll(const std::vector<Instance>& instances) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (const Instance& instance : instances) {
        if (!Ask(instance.station, "B\r", deadline)) {
            throw std::runtime_error("an instance did not answer \"B\\r\"");
        }
    }
}

// Polls every station once a second for `seconds`, each round starting with the next kind.
void PollFor(const std::vector<const std::vector<Instance>*>& kinds, int seconds) {
    auto next = Clock::now();
    for (int i = 0; i < seconds; ++i) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            PollAll(*kinds[(static_cast<std::size_t>(i) + k) % kinds.size()]);
        }
        next += std::chrono::seconds(1);
        std::this_thread::sleep_until(next);
    }
}

unsigned long long CpuTicksOfAll(const std::vector<Instance>& instances) {
    unsigned long long ticks = 0;
    for (const Instance& instance : instances) {
        ticks += CpuTicks(instance.process->Pid());
    }
    return ticks;
}

// Run time in ns of every thread of every instance: exact, where /proc/PID/stat samples at the
// clock tick and so misses most of a process that runs for microseconds at a time.
unsigned long long RunNanosOfAll(const std::vector<Instance>& instances) {
    unsigned long long nanos = 0;
    for (const Instance& instance : instances) {
        const std::string tasks = "/proc/" + std::to_string(instance.process->Pid()) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream schedstat(task.path() / "schedstat");
            unsigned long long runNanos = 0;
            schedstat >> runNanos;
            nanos += runNanos;
        }
    }
    return nanos;
}

std::vector<Instance> StartSimulators(const std::string& binary, const TempFolder& folder,
                                      int count) {
    const int devNull = open("/dev/null", O_RDONLY);
    std::vector<Instance> instances(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string name = folder.Path() + "/" + std::to_string(i);
        const int log = open((name + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Instance& instance = instances[static_cast<std::size_t>(i)];
        instance.process = std::make_unique<Child>(
            std::vector<std::string>{binary, "--headless", "--virtual", name, "--seed", "1"},
            devNull, log);
        close(log);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while ((instance.station = OpenStation(name)) < 0) {
            if (Clock::now() > deadline) {
                throw std::runtime_error("no link at " + name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    close(devNull);
    return instances;
}

// Descriptors the simulator waits on besides its line: the signal pipe, the station watch and
// Qt's wake-up eventfd; and its log, a file.
struct ProgramCalls {
    int signals = -1;
    int watch = -1;
    int wakeUp = -1;
    int log = -1;
};

// The two log lines of one query as the simulator writes them, in one write.
constexpr char kQueryLog[] = "00:00:00 - Recv: B\\r\n00:00:00 - Send: B000\\r(5 bytes)\n";

// The floor: the least a process can do that ticks once a second and answers "B\r" on a
// pseudo-terminal. With `calls` it also makes the system calls the simulator makes per wake-up
// (a wait on four descriptors, the station watch read before the reply, the log's write) and
// nothing else, which parts the simulator's cost into its calls and its own work.
[[noreturn]] void ServeFloor(int master, const std::optional<ProgramCalls>& calls) {
    std::string pending;
    char buffer[256];
    auto tick = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        std::array<pollfd, 4> waits{};
        waits[0] = pollfd{master, POLLIN, 0};
        nfds_t count = 1;
        if (calls) {
            waits[1] = pollfd{calls->signals, POLLIN, 0};
            waits[2] = pollfd{calls->watch, POLLIN, 0};
            waits[3] = pollfd{calls->wakeUp, POLLIN, 0};
            count = waits.size();
        }
        if (poll(waits.data(), count, MillisLeft(tick)) < 0) {
            _exit(1);
        }
        if (Clock::now() >= tick) {
            tick += std::chrono::seconds(1);
        }
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        if (calls) {
            alignas(inotify_event) char events[4096];
            static_cast<void>(read(calls->watch, events, sizeof events));
        }
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t cr;
        while ((cr = pending.find('\r')) != std::string::npos) {
            pending.erase(0, cr + 1);
            static_cast<void>(write(master, "B000\r", 5));
            if (calls) {
                static_cast<void>(write(calls->log, kQueryLog, sizeof kQueryLog - 1));
            }
        }
    }
}

// Made in the child, after the station has opened the slave, so the watch sees only later opens.
ProgramCalls MakeProgramCalls(int master, const std::string& logPath) {
    ProgramCalls calls;
    int signalPipe[2];
    if (pipe2(signalPipe, O_NONBLOCK) != 0) {
        _exit(1);
    }
    // The write end stays open, as the simulator's does; without a writer the pipe would wake
    // every wait with a hang-up.
    calls.signals = signalPipe[0];
    calls.watch = inotify_init1(IN_NONBLOCK);
    calls.wakeUp = eventfd(0, EFD_NONBLOCK);
    calls.log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (calls.watch < 0 || inotify_add_watch(calls.watch, ptsname(master), IN_OPEN | IN_CLOSE) < 0 ||
        calls.wakeUp < 0 || calls.log < 0) {
        _exit(1);
    }
    return calls;
}

// Floors; with `folder`, ones that make the simulator's calls, their logs in that folder.
std::vector<Instance> StartFloors(int count, const TempFolder* folder) {
    std::vector<Instance> instances(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < instances.size(); ++i) {
        Instance& instance = instances[i];
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            Fail("posix_openpt");
        }
        // The floor keeps its slave open too, so no hang-up makes it spin.
        instance.station = OpenStation(ptsname(master));
        const std::string logPath =
            folder != nullptr ? folder->Path() + "/calls" + std::to_string(i) + ".log" : "";
        instance.process = std::make_unique<Child>([master, logPath] {
            ServeFloor(master, logPath.empty() ? std::nullopt
                                               : std::optional(MakeProgramCalls(master, logPath)));
        });
        close(master);
    }
    return instances;
}

void PrintCost(const char* name, const Cost& cost, int seconds, bool withGoals) {
    const double share = 100.0 * cost.cpuSeconds / seconds;
    const double runShare = 100.0 * cost.runSeconds / seconds;
    double sum = 0;
    for (double p : cost.pssMb) {
        sum += p;
    }
    const double meanPss = sum / static_cast<double>(cost.pssMb.size());
    std::printf("  %-10s CPU of all %.2f s = %.3f %% of one core (/proc/PID/stat)\n", name,
                cost.cpuSeconds, share);
    std::printf("  %-10s run time   %.3f s = %.3f %% of one core (schedstat, exact)\n", name,
                cost.runSeconds, runShare);
    std::printf("  %-10s PSS each   mean %.2f MB, max %.2f MB", name, meanPss,
                Percentile(cost.pssMb, 1.0));
    std::printf(withGoals ? " (goal at most 8 MB): %s\n" : "\n",
                meanPss <= 8.0 ? "met" : "NOT MET");
}

Cost CostOver(const std::vector<Instance>& instances, unsigned long long ticksBefore,
              unsigned long long nanosBefore) {
    Cost cost;
    cost.cpuSeconds = static_cast<double>(CpuTicksOfAll(instances) - ticksBefore) /
                      static_cast<double>(sysconf(_SC_CLK_TCK));
    cost.runSeconds = static_cast<double>(RunNanosOfAll(instances) - nanosBefore) / 1e9;
    for (const Instance& instance : instances) {
        cost.pssMb.push_back(static_cast<double>(PssKiB(instance.process->Pid())) / 1024.0);
    }
    return cost;
}

void Instances(const std::string& binary, int count, int seconds) {
    const TempFolder folder;
    const std::vector<Instance> sims = StartSimulators(binary, folder, count);
    const std::vector<Instance> floors = StartFloors(count, nullptr);
    const std::vector<Instance> calls = StartFloors(count, &folder);
    const std::vector<const std::vector<Instance>*> kinds{&sims, &floors, &calls};
    // Settle: every port open and answered, start-up's work done.
    PollFor(kinds, 3);
    std::vector<unsigned long long> ticks;
    std::vector<unsigned long long> nanos;
    for (const std::vector<Instance>* kind : kinds) {
        ticks.push_back(CpuTicksOfAll(*kind));
        nanos.push_back(RunNanosOfAll(*kind));
    }
    PollFor(kinds, seconds);
    std::vector<Cost> costs;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        costs.push_back(CostOver(*kinds[k], ticks[k], nanos[k]));
    }
    for (const std::vector<Instance>* kind : kinds) {
        for (const Instance& instance : *kind) {
            close(instance.station);
        }
    }
    std::printf("%d instances of each, each polled with \"B\\r\" once a second, %d s\n", count,
                seconds);
    PrintCost("simulator", costs[0], seconds, true);
    PrintCost("floor", costs[1], seconds, false);
    PrintCost("its calls", costs[2], seconds, false);
    const double ratio = costs[0].runSeconds / costs[1].runSeconds;
    std::printf("  run time against the floor's %.2f x (goal at most 1.5 x): %s\n", ratio,
                ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("  run time against the floor making the simulator's calls %.2f x\n",
                costs[0].runSeconds / costs[2].runSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s startup BINARY [STARTS] | instances BINARY [N] [SECONDS]\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string binary = argv[2];
    const int n = argc > 3 ? std::atoi(argv[3]) : 0;
    signal(SIGPIPE, SIG_IGN);
    try {
        if (mode == "startup") {
            Startup(binary, n > 0 ? n : 40);
        } else if (mode == "instances") {
            const int seconds = argc > 4 ? std::atoi(argv[4]) : 0;
            Instances(binary, n > 0 ? n : 64, seconds > 0 ? seconds : 60);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
