// Measures the headless simulator from a station's side of a pseudo-terminal: reply latency
// against a minimal responder of our own, idle CPU, a query flood, the control socket, and a
// reader of standard output that pauses. Each figure is printed beside its goal.
//
//   pty_bench latency BINARY [ROUNDS]      p50/p99 of "B\r" round trips, simulator vs floor, and
//                                          with an event stream and ten expectations waiting
//   pty_bench idle BINARY [SECONDS]        CPU time with the port open and no traffic, then after
//                                          a hang-up
//   pty_bench flood BINARY [QUERIES]       answered query rate vs the floor's, peak memory, and
//                                          every log line in order; then the same with an event
//                                          stream, its events complete and in order
//   pty_bench control BINARY [ROUNDS]      "status" round trips on the control socket vs "B\r"
//   pty_bench slow-reader BINARY [ROUNDS]  reply latency while the log's reader pauses for 2 s
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStats.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        Fail("tcgetattr");
    }
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

int OpenStation(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        Fail("open " + path);
    }
    MakeRaw(fd);
    return fd;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            Fail("write");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads exactly `size` bytes, waiting at most `timeoutMs` in all.
bool ReadExactly(int fd, char* data, std::size_t size, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Ten expectations that wait for the whole run, each looking at every "B" the station sends: the
// `every` ones match it, the `within` ones count it as another "B".
constexpr char kWaitingExpectations[] =
    "expect station B every 60s\n"
    "expect station B every 1:00:00\n"
    "expect station B every 120s\n"
    "expect station B every 2:00:00\n"
    "expect station B every 300s\n"
    "expect station B>0 within 3600s\n"
    "expect station B0 within 1:00:00\n"
    "expect station B<0 within 7200s\n"
    "expect station B1-9 within 2:00:00\n"
    "expect station B>=1 within 600s\n";

// What the simulator is asked to do besides answering.
enum class Watch {
    kNothing,
    // An event stream to a file and ten expectations waiting (a scenario file's).
    kEventsAndExpectations,
};

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The headless simulator on a virtual port, with its control socket listening and nothing steered.
// Its log goes to a file so it never waits for us, unless `stdoutFd` names where it goes.
class Simulator {
public:
    Simulator(const std::string& binary, const std::vector<std::string>& extra, int stdoutFd = -1,
              Watch watch = Watch::kNothing) {
        char dir[] = "/tmp/trevano-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            Fail("mkdtemp");
        }
        m_dir = dir;
        m_link = m_dir + "/station";
        m_control = m_dir + "/control";
        m_logPath = m_dir + "/log.txt";
        m_eventsPath = m_dir + "/events.jsonl";
        m_scenarioPath = m_dir + "/expect.trv";
        std::vector<std::string> args{binary,   "--headless", "--virtual", m_link,
                                      "--seed", "1",          "--control", m_control};
        if (watch == Watch::kEventsAndExpectations) {
            std::ofstream(m_scenarioPath) << kWaitingExpectations;
            args.insert(args.end(), {"--events", m_eventsPath, "--scenario", m_scenarioPath});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = fork();
        if (m_pid == 0) {
            const int out = stdoutFd >= 0
                                ? stdoutFd
                                : open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            dup2(out, 1);
            dup2(in, 0);
            std::vector<char*> argv;
            argv.reserve(args.size() + 1);
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (access(m_link.c_str(), F_OK) != 0 || access(m_control.c_str(), F_OK) != 0) {
            if (Clock::now() > deadline) {
                throw std::runtime_error("the simulator made no virtual port");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Simulator() {
        End();
        for (const std::string& file : {m_logPath, m_eventsPath, m_scenarioPath}) {
            unlink(file.c_str());
        }
        rmdir(m_dir.c_str());
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Ends the program; returns its log file's content.
    std::string End() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return FileText(m_logPath);
    }
    // The event stream so far.
    std::string Events() const { return FileText(m_eventsPath); }
    const std::string& Link() const { return m_link; }
    const std::string& ControlPath() const { return m_control; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_link;
    std::string m_control;
    std::string m_logPath;
    std::string m_eventsPath;
    std::string m_scenarioPath;
};

// The floor: the least a process can do to answer "B\r" through a pseudo-terminal.
class FloorResponder {
public:
    FloorResponder() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            Fail("posix_openpt");
        }
        m_slave = ptsname(master);
        const int keep = open(m_slave.c_str(), O_RDWR | O_NOCTTY);
        MakeRaw(keep);
        m_pid = fork();
        if (m_pid == 0) {
            Serve(master);
        }
        close(master);
        close(keep);
    }
    ~FloorResponder() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    const std::string& Slave() const { return m_slave; }

private:
    [[noreturn]] static void Serve(int master) {
        std::string pending;
        char buffer[256];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, -1) < 0) {
                _exit(1);
            }
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t cr;
            while ((cr = pending.find('\r')) != std::string::npos) {
                pending.erase(0, cr + 1);
                const ssize_t w = write(master, "B000\r", 5);
                static_cast<void>(w);
            }
        }
    }
    pid_t m_pid = -1;
    std::string m_slave;
};

// Prints a figure beside its goal, and whether it is met.
void Goal(const char* what, double figure, const char* unit, bool atMost, double goal) {
    const bool met = atMost ? figure <= goal : figure >= goal;
    std::printf("  %-44s %10.2f %-3s goal %s %.2f %s: %s\n", what, figure, unit,
                atMost ? "at most" : "at least", goal, unit, met ? "met" : "NOT MET");
}

struct Spread {
    double p50;
    double p99;
};

Spread SpreadOf(const std::vector<double>& values) {
    return Spread{Percentile(values, 0.5), Percentile(values, 0.99)};
}

void PrintSpread(const char* name, const Spread& spread) {
    std::printf("  %-12s p50 %8.1f us   p99 %8.1f us\n", name, spread.p50, spread.p99);
}

double RoundTripMicros(int fd, const char* query = "B\r", std::size_t replySize = 5,
                       int timeoutMs = 2000) {
    char reply[5];
    const auto start = Clock::now();
    WriteAll(fd, query, std::strlen(query));
    if (!ReadExactly(fd, reply, replySize, timeoutMs)) {
        throw std::runtime_error("a query went unanswered");
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Round trips to each of `fds` in turn, `rounds` each; which one goes first moves on every round,
// so that none profits from another's warm caches.
std::vector<std::vector<double>> TakeTurns(const std::vector<int>& fds, int rounds,
                                           int measureEvery) {
    std::vector<std::vector<double>> times(fds.size());
    for (int i = 0; i < rounds; ++i) {
        if (measureEvery > 0 && i % measureEvery == 0) {
            WriteAll(fds.front(), "S\r", 2);  // a measurement; with a short tick it ends with a tone
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(i)) % fds.size();
            times[which].push_back(RoundTripMicros(fds[which]));
        }
    }
    return times;
}

void Latency(const std::string& binary, int rounds, const std::vector<std::string>& extra,
             int measureEvery, const char* title, Spread goal) {
    Simulator sim(binary, extra);
    FloorResponder floor;
    const int simFd = OpenStation(sim.Link());
    const int floorFd = OpenStation(floor.Slave());
    const auto times = TakeTurns({simFd, floorFd}, rounds, measureEvery);
    close(simFd);
    close(floorFd);
    const Spread s = SpreadOf(times[0]);
    const Spread f = SpreadOf(times[1]);
    std::printf("%s (%d round trips each)\n", title, rounds);
    PrintSpread("simulator", s);
    PrintSpread("floor", f);
    Goal("p50, simulator / floor", s.p50 / f.p50, "x", true, goal.p50);
    Goal("p99, simulator / floor", s.p99 / f.p99, "x", true, goal.p99);
}

// The same binary with and without an event stream and ten expectations, and the floor, in turns.
void WatchedLatency(const std::string& binary, int rounds) {
    Simulator plain(binary, {});
    Simulator watched(binary, {}, -1, Watch::kEventsAndExpectations);
    FloorResponder floor;
    const std::vector<int> fds{OpenStation(plain.Link()), OpenStation(watched.Link()),
                               OpenStation(floor.Slave())};
    const auto times = TakeTurns(fds, rounds, 0);
    for (const int fd : fds) {
        close(fd);
    }
    const Spread p = SpreadOf(times[0]);
    const Spread w = SpreadOf(times[1]);
    const Spread f = SpreadOf(times[2]);
    std::printf(
        "Reply latency with --events to a file and ten expectations waiting (%d round trips "
        "each)\n",
        rounds);
    PrintSpread("watched", w);
    PrintSpread("plain", p);
    PrintSpread("floor", f);
    Goal("p50, watched / plain", w.p50 / p.p50, "x", true, 1.05);
    Goal("p99, watched / plain", w.p99 / p.p99, "x", true, 1.05);
    Goal("p50, watched / floor", w.p50 / f.p50, "x", true, 1.2);
    Goal("p99, watched / floor", w.p99 / f.p99, "x", true, 1.5);
}

// A "status" round trip on the control socket, read up to the end of its reply line.
double StatusMicros(int fd) {
    static constexpr char kStatus[] = "status\n";
    const auto start = Clock::now();
    WriteAll(fd, kStatus, sizeof kStatus - 1);
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const ssize_t n = poll(&p, 1, 2000) > 0 ? read(fd, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            throw std::runtime_error("the control socket did not answer");
        }
        if (buffer[n - 1] == '\n') {
            break;
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int ConnectControl(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Fail("connect " + path);
    }
    return fd;
}

void Control(const std::string& binary, int rounds) {
    Simulator sim(binary, {});
    const int ptyFd = OpenStation(sim.Link());
    const int controlFd = ConnectControl(sim.ControlPath());
    std::vector<double> ptyTimes;
    std::vector<double> controlTimes;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            ptyTimes.push_back(RoundTripMicros(ptyFd));
            controlTimes.push_back(StatusMicros(controlFd));
        } else {
            controlTimes.push_back(StatusMicros(controlFd));
            ptyTimes.push_back(RoundTripMicros(ptyFd));
        }
    }
    close(controlFd);
    close(ptyFd);
    const Spread c = SpreadOf(controlTimes);
    const Spread p = SpreadOf(ptyTimes);
    std::printf("Control socket, \"status\" round trip vs \"B\\r\" on the port (%d each)\n",
                rounds);
    PrintSpread("status", c);
    PrintSpread("B\\r", p);
    Goal("p50, status / B\\r", c.p50 / p.p50, "x", true, 2.0);
}

// Counts the "Recv" and "Send" lines of a "B\r" exchange in a log; false unless each query shows
// as its "Recv" line followed by its "Send" line.
bool ExchangesInOrder(const std::string& log, long queries) {
    long exchanges = 0;
    bool received = false;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(" - Recv: B\\r") != std::string::npos) {
            if (received) {
                return false;
            }
            received = true;
        } else if (line.find(" - Send: ") != std::string::npos) {
            if (!received) {
                return false;
            }
            received = false;
            ++exchanges;
        }
    }
    return exchanges == queries && !received;
}

// A reader of the simulator's standard output that pauses for 2 s now and then.
class PausingReader {
public:
    explicit PausingReader(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
    ~PausingReader() {
        m_done = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    PausingReader(const PausingReader&) = delete;
    PausingReader& operator=(const PausingReader&) = delete;

    bool Paused() const { return m_paused; }
    int Pauses() const { return m_pauses; }
    // Whether the pipe was full at the end of every pause, so the pauses were felt.
    bool FilledEveryPause() const { return m_filled == m_pauses; }
    // Stops pausing, reads to the end and returns all that was read.
    std::string Finish() {
        m_done = true;
        m_thread.join();
        return m_text;
    }

private:
    static constexpr auto kReading = std::chrono::milliseconds(500);
    static constexpr auto kPause = std::chrono::seconds(2);

    void Run() {
        auto phaseEnd = Clock::now() + kReading;
        char buffer[65536];
        for (;;) {
            if (!m_done && Clock::now() >= phaseEnd) {
                m_paused = true;
                std::this_thread::sleep_for(kPause);
                int waiting = 0;
                ioctl(m_fd, FIONREAD, &waiting);
                m_filled += waiting >= fcntl(m_fd, F_GETPIPE_SZ) / 2 ? 1 : 0;
                ++m_pauses;
                m_paused = false;
                phaseEnd = Clock::now() + kReading;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            m_text.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int m_fd;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_pauses{0};
    std::atomic<int> m_filled{0};
    std::string m_text;
    std::thread m_thread;
};

void SlowReader(const std::string& binary, int pauses) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        Fail("pipe");
    }
    Simulator sim(binary, {}, pipeFds[1]);
    close(pipeFds[1]);
    PausingReader reader(pipeFds[0]);
    const int fd = OpenStation(sim.Link());
    std::vector<double> reading;
    std::vector<double> paused;
    long queries = 0;
    while (reader.Pauses() < pauses) {
        const bool wasPaused = reader.Paused();
        // Long enough to see a stall of the whole pause, should there be one.
        const double micros = RoundTripMicros(fd, "B\r", 5, 10000);
        ++queries;
        if (wasPaused == reader.Paused()) {
            (wasPaused ? paused : reading).push_back(micros);
        }
    }
    close(fd);
    sim.End();
    const std::string log = reader.Finish();
    close(pipeFds[0]);
    const Spread p = SpreadOf(paused);
    const Spread r = SpreadOf(reading);
    std::printf("Reply latency while the log's reader pauses for 2 s (%d pauses, %ld queries)\n",
                pauses, queries);
    PrintSpread("paused", p);
    PrintSpread("reading", r);
    std::printf("  pipe full at the end of every pause: %s\n",
                reader.FilledEveryPause() ? "yes" : "NO (the pauses were not felt)");
    Goal("p50, reader paused / reading", p.p50 / r.p50, "x", true, 1.2);
    Goal("p99, reader paused / reading", p.p99 / r.p99, "x", true, 1.5);
    std::printf("  every query's log lines read, in order: %s\n",
                ExchangesInOrder(log, queries) ? "met" : "NOT MET");
}

double CpuSeconds(pid_t pid) {
    return static_cast<double>(CpuTicks(pid)) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void Idle(const std::string& binary, int seconds) {
    Simulator sim(binary, {});
    const int fd = OpenStation(sim.Link());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double before = CpuSeconds(sim.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double open = CpuSeconds(sim.Pid()) - before;
    close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    before = CpuSeconds(sim.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double hungUp = CpuSeconds(sim.Pid()) - before;
    std::printf("Idle CPU over %d s (1 s tick, clock resolution %.0f ms)\n", seconds,
                1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
    std::printf("  station open, no traffic  %.3f s  = %.3f %% of a core\n", open,
                100.0 * open / seconds);
    std::printf("  after the station hung up %.3f s  = %.3f %% of a core\n", hungUp,
                100.0 * hungUp / seconds);
}

// Pipelines `queries` "B\r" queries into `fd` as fast as the other side answers; returns the
// answered queries a second, or 0 when not all were answered.
double FloodRate(int fd, int queries) {
    constexpr long kWindow = 512;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string block;
    for (int i = 0; i < 512; ++i) {
        block += "B\r";
    }
    // Bytes, not queries: a write may end in the middle of one.
    long sent = 0;
    long received = 0;
    std::size_t offset = 0;
    char buffer[65536];
    const auto start = Clock::now();
    auto lastProgress = start;
    while (received < 5L * queries) {
        // No more queries ahead of their replies than the replies' side of the terminal holds,
        // or replies would be lost while this thread writes.
        const bool more = sent < 2L * queries && sent / 2 - received / 5 < kWindow;
        pollfd p{fd, static_cast<short>(POLLIN | (more ? POLLOUT : 0)), 0};
        poll(&p, 1, 100);
        if ((p.revents & POLLOUT) != 0 && more) {
            const std::size_t want =
                std::min(block.size() - offset, static_cast<std::size_t>(2L * queries - sent));
            const ssize_t n = write(fd, block.data() + offset, want);
            if (n > 0) {
                offset = (offset + static_cast<std::size_t>(n)) % block.size();
                sent += n;
            }
        }
        if ((p.revents & POLLIN) != 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                received += n;
                lastProgress = Clock::now();
            }
        }
        if (Clock::now() - lastProgress > std::chrono::seconds(5)) {
            return 0;
        }
    }
    return static_cast<double>(queries) /
           std::chrono::duration<double>(lastProgress - start).count();
}

// Whether the event stream holds `queries` "B" exchanges, each a "recv" event followed by its
// "send" event, and nothing of the station's between them.
bool EventsInOrder(const std::string& events, long queries) {
    long exchanges = 0;
    bool received = false;
    std::istringstream lines(events);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(R"({"type":"recv")", 0) == 0) {
            if (received || line.find(R"("text":"B\\r")") == std::string::npos) {
                return false;
            }
            received = true;
        } else if (line.rfind(R"({"type":"send")", 0) == 0) {
            if (!received || line.find(R"("bytes":5)") == std::string::npos) {
                return false;
            }
            received = false;
            ++exchanges;
        }
    }
    return exchanges == queries && !received;
}

void Flood(const std::string& binary, int queries, Watch watch) {
    constexpr int kRuns = 3;
    const int each = std::max(1, queries / kRuns);
    Simulator sim(binary, {}, -1, watch);
    FloorResponder floor;
    const int simFd = OpenStation(sim.Link());
    const int floorFd = OpenStation(floor.Slave());
    // Once the station has opened, nothing more comes before the queries.
    RoundTripMicros(simFd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t eventsBefore = sim.Events().size();
    std::vector<double> simRates;
    std::vector<double> floorRates;
    for (int run = 0; run < kRuns; ++run) {
        simRates.push_back(FloodRate(simFd, each));
        floorRates.push_back(FloodRate(floorFd, each));
    }
    const double peakMiB = static_cast<double>(PeakMemoryKiB(sim.Pid())) / 1024.0;
    close(simFd);
    close(floorFd);
    const long total = static_cast<long>(each) * kRuns;
    const std::string log = sim.End();
    const std::string events = sim.Events();
    const double s = Percentile(simRates, 0.5);
    const double f = Percentile(floorRates, 0.5);
    const bool allAnswered = std::find(simRates.begin(), simRates.end(), 0.0) == simRates.end();
    const bool watched = watch == Watch::kEventsAndExpectations;
    std::printf("Flood of \"B\\r\" queries%s, %d runs of %d each, alternating (medians)\n",
                watched ? " with --events to a file and ten expectations waiting" : "", kRuns,
                each);
    std::printf("  simulator %9.0f answered queries/s\n", s);
    std::printf("  floor     %9.0f answered queries/s\n", f);
    Goal("rate, simulator / floor", s / f, "x", false, 0.5);
    Goal("peak memory of the simulator", peakMiB, "MB", true, 64);
    std::printf("  every query answered: %s\n", allAnswered ? "met" : "NOT MET");
    // The first round trip's lines and events come before the flood's.
    std::printf("  every query's log lines in order: %s\n",
                ExchangesInOrder(log, total + 1) ? "met" : "NOT MET");
    if (watched) {
        std::printf("  every query's events, in order: %s\n",
                    EventsInOrder(events, total + 1) ? "met" : "NOT MET");
        // The stream ends with the expectations' outcomes and the port's closing: a few lines.
        Goal("event stream per command and reply",
             static_cast<double>(events.size() - eventsBefore) / static_cast<double>(total), "B",
             true, 200);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s latency|idle|flood|control|slow-reader BINARY [N]\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string binary = argv[2];
    const int n = argc > 3 ? std::atoi(argv[3]) : 0;
    signal(SIGPIPE, SIG_IGN);
    try {
        if (mode == "latency") {
            const int rounds = n > 0 ? n : 10000;
            Latency(binary, rounds, {}, 0, "Reply latency, \"B\\r\" -> 5 bytes", {1.2, 1.5});
            Latency(binary, rounds, {"--tick-ms", "1"}, 100,
                    "Reply latency while measurements end with a tone (1 ms tick)", {1.5, 2.0});
            WatchedLatency(binary, rounds);
        } else if (mode == "idle") {
            Idle(binary, n > 0 ? n : 60);
        } else if (mode == "flood") {
            Flood(binary, n > 0 ? n : 1000000, Watch::kNothing);
            Flood(binary, n > 0 ? n : 1000000, Watch::kEventsAndExpectations);
        } else if (mode == "control") {
            Control(binary, n > 0 ? n : 10000);
        } else if (mode == "slow-reader") {
            SlowReader(binary, n > 0 ? n : 3);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pty_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
