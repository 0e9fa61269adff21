"""What the fault tests need beyond the station harness: the program's processor time and memory,
a log kept in a file for runs that print a lot, and a socat pair standing in for a device."""

import collections
import os
import re
import select
import shutil
import signal
import subprocess
import time

import station
from station import STAMP, TIMEOUT, TrevanoTestCase, environment, escaped

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Somebody else, for files of another user (only root can make those).
OTHER_USER = 65534
ORGANISATION = "应用程序向导生成的本地应用程序"
# The first log line of model 0, with the port's number to fill in.
OPENED = "串口已经打开(Ergoline2.4K P10,COM{})!"
# AddressSanitizer holds freed memory back for a while, which would read as growth.
FLAT_MEMORY_ENV = {"ASAN_OPTIONS": ":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))}


def settings_file(home):
    """The settings of a program started with `home` as its folder."""
    return os.path.join(home, "config", ORGANISATION, "trevano.conf")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def foreign_folder(path):
    """Makes `path` a folder that belongs to somebody else: another user's when run as root,
    else a link to the root folder."""
    if os.geteuid() == 0:
        os.mkdir(path, 0o700)
        os.chown(path, OTHER_USER, OTHER_USER)
    else:
        os.symlink("/", path)


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} not within {timeout} s")
        time.sleep(0.01)


def cpu_seconds(pid):
    """User plus system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; fields[0] here is field 3.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


def drain(fd, quiet=0.0):
    """Reads whatever waits on `fd`, until nothing more comes for `quiet` seconds."""
    data = b""
    while select.select([fd], [], [], quiet)[0]:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        data += chunk
    return data


def catches(pid, number):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigCgt:"):
                return bool(int(line.split()[1], 16) & (1 << (number - 1)))
    return False


class LogFile:
    """The program's standard output in a file, for runs that print too much to keep as lines."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        self._reader = open(path, "rb")
        self._partial = b""
        self._lines = collections.deque()

    def _read(self):
        *complete, self._partial = (self._partial + self._reader.read()).split(b"\n")
        self._lines.extend(line.decode("utf-8") for line in complete)

    def expect(self, pattern, timeout=TIMEOUT):
        """Waits for a line that matches `pattern` in full; returns the lines before it."""
        deadline = time.monotonic() + timeout
        before = []
        while True:
            while self._lines:
                line = self._lines.popleft()
                if re.fullmatch(pattern, line):
                    return before
                before.append(line)
            if time.monotonic() > deadline:
                raise AssertionError(f"no /{pattern}/ within {timeout} s; last: {before[-3:]}")
            time.sleep(0.01)
            self._read()

    def close(self):
        os.close(self.fd)
        self._reader.close()


class Socat:
    """A linked pair of pseudo-terminals: `ours` for the program, `station` for the station."""

    def __init__(self, folder, ours="device", station="station"):
        self.ours = os.path.join(folder, ours)
        self.station = os.path.join(folder, station)
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.ours}", f"pty,raw,echo=0,link={self.station}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.proc.poll() is not None or
                   (os.path.islink(self.ours) and os.path.islink(self.station)), "socat's links")
        if self.proc.poll() is not None:
            raise AssertionError("socat ended")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()


class FaultTestCase(TrevanoTestCase):
    IDLE_SECONDS = 1.0
    # Share of one core an idle program may use: timers of a few per second at most.
    IDLE_SHARE = 0.02

    def idle_share(self, program, seconds):
        """Share of one core the program used over the next `seconds`."""
        pid = program.proc.pid
        before = cpu_seconds(pid)
        start = time.monotonic()
        # Not a synchronisation: the measuring window itself.
        time.sleep(seconds)
        return (cpu_seconds(pid) - before) / (time.monotonic() - start)

    def assertIdle(self, program):
        """The program uses no processor time while nothing happens."""
        share = self.idle_share(program, self.IDLE_SECONDS)
        self.assertLess(share, self.IDLE_SHARE, f"{100 * share:.1f} % of a core while idle")

    def run_headless(self, home, *args):
        """A headless run told to quit at once; returns its standard output and error lines."""
        run = subprocess.run([station.BINARY, "--headless", *args, "--seed", "1", "--tick-ms",
                              "600000"], input=b"quit\n", capture_output=True,
                             env=environment(home), timeout=TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.decode().splitlines(), run.stderr.decode().splitlines()

    def needs_root(self):
        if os.geteuid() != 0:
            self.skipTest("only root can make files of another user")

    def wait_catching(self, program, number, timeout=TIMEOUT):
        """Waits until the program has its own handler for signal `number`."""
        deadline = time.monotonic() + timeout
        while not catches(program.proc.pid, number):
            self.assertIsNone(program.proc.poll(), "the program ended")
            self.assertLess(time.monotonic(), deadline, f"signal {number} is never caught")
            time.sleep(0.01)

    def wait_settled(self, program, timeout=TIMEOUT):
        """Waits until a program that is starting up has gone quiet."""
        deadline = time.monotonic() + timeout
        while self.idle_share(program, 0.3) >= self.IDLE_SHARE:
            self.assertLess(time.monotonic(), deadline, "the program never went quiet")

    def start_logged_virtual(self, *args):
        """Headless on a virtual port, its standard output in a LogFile; returns the program,
        the station's path and the log."""
        home = self.make_home()
        path = os.path.join(home, "station")
        log = LogFile(os.path.join(home, "out.log"))
        self.addCleanup(log.close)
        program = self.start("--headless", "--virtual", path, *args, home=home, stdout=log.fd,
                             **FLAT_MEMORY_ENV)
        log.expect(re.escape(path))
        log.expect(re.escape("串口已经打开(") + r".*,COM\d+\)!")
        return program, path, log

    def make_socat(self, folder, **names):
        if shutil.which("socat") is None:
            self.skipTest("socat is not installed")
        socat = Socat(folder, **names)
        self.addCleanup(socat.kill)
        return socat

    def wait_handled(self, station, log):
        """Waits until the program has handled everything the station sent so far; returns the
        log lines up to then."""
        # "L" takes an argument and answers nothing.
        marker = b"L%d\r" % time.monotonic_ns()
        station.send(marker)
        return log.expect(STAMP + " - Recv: " + re.escape(escaped(marker)), timeout=60)

    def settle(self, station, log):
        """Ends whatever command the station left unfinished, waits until the program has
        handled everything, and drops the replies that were waiting."""
        station.send(b"\r")
        self.wait_handled(station, log)
        drain(station.fd, quiet=0.2)
