// Measures the headless simulator from a station's side of a pseudo-terminal: reply latency
// against a minimal responder of our own, idle CPU, and a query flood.
//
//   pty_bench latency BINARY [ROUNDS]   p50/p99 of "B\r" round trips, simulator vs floor
//   pty_bench idle BINARY [SECONDS]     CPU time with the port open and no traffic, then after a
//                                       hang-up
//   pty_bench flood BINARY [QUERIES]    highest answered query rate and peak memory
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// The headless simulator on a virtual port; its log goes to a file so it never waits for us.
class Simulator {
public:
    Simulator(const std::string& binary, const std::vector<std::string>& extra) {
        char dir[] = "/tmp/trevano-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            Fail("mkdtemp");
        }
        m_dir = dir;
        m_link = m_dir + "/station";
        m_logPath = m_dir + "/log.txt";
        std::vector<std::string> args{binary, "--headless", "--virtual", m_link, "--seed", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            dup2(out, 1);
            dup2(in, 0);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (access(m_link.c_str(), F_OK) != 0) {
            if (Clock::now() > deadline) {
                throw std::runtime_error("the simulator made no virtual port");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Simulator() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        unlink(m_logPath.c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Link() const { return m_link; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_link;
    std::string m_logPath;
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

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

double RoundTripMicros(int fd) {
    char reply[5];
    const auto start = Clock::now();
    WriteAll(fd, "B\r", 2);
    if (!ReadExactly(fd, reply, sizeof reply, 2000)) {
        throw std::runtime_error("a query went unanswered");
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Latency(const std::string& binary, int rounds, const std::vector<std::string>& extra,
             int measureEvery, const char* title) {
    Simulator sim(binary, extra);
    FloorResponder floor;
    const int simFd = OpenStation(sim.Link());
    const int floorFd = OpenStation(floor.Slave());
    std::vector<double> simTimes;
    std::vector<double> floorTimes;
    for (int i = 0; i < rounds; ++i) {
        if (measureEvery > 0 && i % measureEvery == 0) {
            WriteAll(simFd, "S\r", 2);  // a measurement; with a short tick it ends with a tone
        }
        // Alternate which one goes first so neither profits from the other's warm caches.
        if (i % 2 == 0) {
            simTimes.push_back(RoundTripMicros(simFd));
            floorTimes.push_back(RoundTripMicros(floorFd));
        } else {
            floorTimes.push_back(RoundTripMicros(floorFd));
            simTimes.push_back(RoundTripMicros(simFd));
        }
    }
    close(simFd);
    close(floorFd);
    const double s50 = Percentile(simTimes, 0.5);
    const double s99 = Percentile(simTimes, 0.99);
    const double f50 = Percentile(floorTimes, 0.5);
    const double f99 = Percentile(floorTimes, 0.99);
    std::printf("%s (%d round trips each)\n", title, rounds);
    std::printf("  %-12s p50 %8.1f us   p99 %8.1f us\n", "simulator", s50, s99);
    std::printf("  %-12s p50 %8.1f us   p99 %8.1f us\n", "floor", f50, f99);
    std::printf("  %-12s p50 %8.2f x    p99 %8.2f x\n", "ratio", s50 / f50, s99 / f99);
}

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

void Flood(const std::string& binary, int queries) {
    Simulator sim(binary, {});
    const int fd = OpenStation(sim.Link());
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string block;
    for (int i = 0; i < 512; ++i) {
        block += "B\r";
    }
    long sent = 0;
    long received = 0;
    std::size_t offset = 0;
    char buffer[65536];
    const auto start = Clock::now();
    auto lastProgress = start;
    while (received < 5L * queries) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < queries ? POLLOUT : 0)), 0};
        poll(&p, 1, 100);
        if ((p.revents & POLLOUT) != 0 && sent < queries) {
            const std::size_t want =
                std::min(block.size() - offset, static_cast<std::size_t>(2 * (queries - sent)));
            const ssize_t n = write(fd, block.data() + offset, want);
            if (n > 0) {
                offset = (offset + static_cast<std::size_t>(n)) % block.size();
                sent += n / 2;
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
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(lastProgress - start).count();
    std::printf("Flood of %d \"B\\r\" queries\n", queries);
    std::printf("  answered %ld of %d (%s)\n", received / 5, queries,
                received == 5L * queries ? "all" : "SOME LOST");
    std::printf("  rate     %.0f answered queries/s\n",
                static_cast<double>(received / 5) / seconds);
    std::printf("  peak memory of the simulator %.1f MB\n",
                static_cast<double>(PeakMemoryKiB(sim.Pid())) / 1024.0);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s latency|idle|flood BINARY [N]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string binary = argv[2];
    const int n = argc > 3 ? std::atoi(argv[3]) : 0;
    signal(SIGPIPE, SIG_IGN);
    try {
        if (mode == "latency") {
            const int rounds = n > 0 ? n : 10000;
            Latency(binary, rounds, {}, 0, "Reply latency, \"B\\r\" -> 5 bytes");
            Latency(binary, rounds, {"--tick-ms", "1"}, 100,
                    "Reply latency while measurements end with a tone (1 ms tick)");
        } else if (mode == "idle") {
            Idle(binary, n > 0 ? n : 60);
        } else if (mode == "flood") {
            Flood(binary, n > 0 ? n : 1000000);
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
