"""What the tests under wine share: trevano.exe on COM1, which wine maps to the bike's end of a
pseudo-terminal pair, in a WINEPREFIX of the tests' own whose server and wineboot run with their
input and output on /dev/null.

The programs are the environment's TREVANO_EXE and TREVANO_LINUX (run the tests with pytest or
unittest)."""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from station import Station  # noqa: E402

TIMEOUT = 20.0
STAMP = re.compile(rb"^\d\d:\d\d:\d\d - ")
EXE = os.environ.get("TREVANO_EXE", "")
LINUX = os.environ.get("TREVANO_LINUX", "")


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} not within {timeout} s")
        time.sleep(0.01)


class Program:
    """A run of either program: operator words on its standard input, its log lines read."""

    def __init__(self, command, env, stdout=subprocess.PIPE, **options):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout,
                                     stderr=subprocess.PIPE, env=env, **options)
        self.lines = []
        self._partial = b""

    def word(self, text):
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def _read(self, timeout):
        fd = self.proc.stdout.fileno()
        if select.select([fd], [], [], timeout)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                return False
            *complete, self._partial = (self._partial + chunk).split(b"\n")
            self.lines.extend(line.rstrip(b"\r") for line in complete)
        return True

    def expect(self, text):
        """Waits for a log line whose text after its time stamp is `text`."""
        wanted = text.encode()
        deadline = time.monotonic() + TIMEOUT
        while not any(STAMP.sub(b"", line) == wanted for line in self.lines):
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError(f"no log line {text!r}; last: {self.lines[-3:]}")

    def finish(self):
        """Ends the run with "quit"; its exit code, its log lines without their stamps."""
        self.word("quit")
        out, err = self.proc.communicate(timeout=TIMEOUT)
        for line in (self._partial + out).split(b"\n"):
            if line:
                self.lines.append(line.rstrip(b"\r"))
        return self.proc.returncode, [STAMP.sub(b"", line) for line in self.lines], err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream is not None:
                stream.close()


class WinePrefix(unittest.TestCase):
    """A prefix booted once for the class, with COM1 behind the bike's end of a fresh line pair
    and COM2 behind the tap's end of another."""

    @classmethod
    def setUpClass(cls):
        if not (os.path.isfile(EXE) and os.path.isfile(LINUX)):
            raise AssertionError("TREVANO_EXE and TREVANO_LINUX must name the two programs")
        cls.folder = tempfile.mkdtemp(prefix="trevano-wine-")
        cls.bike = os.path.join(cls.folder, "bike")
        cls.tapped = os.path.join(cls.folder, "tapped")
        cls.env = dict(os.environ, WINEPREFIX=os.path.join(cls.folder, "prefix"),
                       WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        cls.env.pop("DISPLAY", None)
        try:
            cls.boot()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def boot(cls):
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, env=cls.env)
        # wine's server starts with wineboot's input and output, /dev/null: it dumps megabytes
        # into an inherited output on SIGHUP.
        subprocess.run(["wineboot", "-i"], check=True, timeout=120, **quiet)
        # COM1 is the bike's end of a pseudo-terminal pair; the mapping takes effect at the next
        # start of the prefix.
        for port, link in (("COM1", cls.bike), ("COM2", cls.tapped)):
            subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", port, "/t",
                            "REG_SZ", "/d", link, "/f"], check=True, timeout=60, **quiet)
        subprocess.run(["wineserver", "-k"], **quiet)
        subprocess.run(["wineserver", "-w"], **quiet)
        # Kept running from now on, so that no program's run starts one on its own pipes.
        subprocess.run(["wineserver", "-p"], check=True, **quiet)
        subprocess.run(["wineboot"], check=True, timeout=120, **quiet)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=cls.env)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def line_pair(self):
        """A fresh pseudo-terminal pair: the bike's end behind COM1, the station's end opened."""
        station_link = os.path.join(self.folder, "station")
        socat = self.socat_pair(self.bike, station_link)
        station = Station(station_link)
        self.addCleanup(station.close)
        return socat, station

    def socat_pair(self, *links):
        """A fresh pair of pseudo-terminals linked at the two paths."""
        # A socat that was killed leaves its links behind.
        for link in links:
            if os.path.lexists(link):
                os.unlink(link)
        socat = subprocess.Popen(["socat", *(f"pty,raw,echo=0,link={link}" for link in links)],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (socat.kill(), socat.wait()))
        wait_until(lambda: all(os.path.islink(link) for link in links), "socat")
        return socat

    def start_windows(self, *args, **options):
        program = Program(["wine", EXE, "--device", "COM1", *args], self.env, **options)
        self.addCleanup(program.kill)
        return program
