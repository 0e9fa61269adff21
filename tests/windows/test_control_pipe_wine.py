"""trevano.exe under wine steered through its control pipe: the commands change what the station
reads on COM1 byte for byte as the same commands on the Linux program's control socket do; a
second run on the same pipe name is refused and leaves the first one's pipe alone.

A Linux program cannot open a pipe of wine's: the pipe's client is trevano_pipe_relay.exe
(tests/windows/PipeRelay.cpp, built with the Windows tests), its standard input and output
relayed. The programs are the environment's TREVANO_EXE, TREVANO_LINUX and TREVANO_PIPE_RELAY
(by default the one scripts/windows.sh --tests builds). The wine prefix and the line pair are
those of every test under wine (conftest)."""

import json
import os
import select
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_station_wine as station_wine  # noqa: E402
from conftest import EXE, TIMEOUT, WinePrefix, wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.environ.get("TREVANO_PIPE_RELAY", os.path.join(
    HERE, "..", "..", "build", "win64-tests", "tests", "trevano_pipe_relay.exe"))
FIXED = station_wine.FIXED
OPENED = station_wine.OPENED.format(station_wine.MODELS[0])
# Commands, and what the station asks after each; every reply compared byte for byte.
STEPS = [
    (None, [(b"H\r", 5), (b"B\r", 5)]),
    ("hr 130", [(b"H\r", 5)]),
    ("pause", []),
    ("mount", []),
    ("step 2", [(b"H\r", 5), (b"B\r", 5)]),
    ("hr auto", []),
    ("step 1", [(b"H\r", 5)]),
]


class LineClient:
    """Control lines out, reply lines in: over the relay's pipes or a Unix-domain socket."""

    def __init__(self, write, read_fd):
        self._write = write
        self._fd = read_fd
        self._pending = b""

    def ask(self, line):
        self._write(line.encode() + b"\n")
        deadline = time.monotonic() + TIMEOUT
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._fd], [], [], left)[0]:
                raise AssertionError(f"no reply to {line!r} within {TIMEOUT} s")
            chunk = os.read(self._fd, 65536)
            if not chunk:
                raise AssertionError(f"the channel ended before the reply to {line!r}")
            self._pending += chunk
        reply, self._pending = self._pending.split(b"\n", 1)
        return reply.decode()


class WinePipe(WinePrefix):
    # The prefix with COM1 behind a pseudo-terminal and the pair for each case, as the station
    # cases have them, and the Linux program as they start it.
    start_linux = station_wine.WineStation.start_linux

    def relay(self, name):
        if not os.path.isfile(RELAY):
            raise AssertionError(f"no pipe relay at {RELAY}: build the Windows tests "
                                 "(scripts/windows.sh --tests) or set TREVANO_PIPE_RELAY")
        proc = subprocess.Popen(["wine", RELAY, name], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)

        def write(data):
            proc.stdin.write(data)
            proc.stdin.flush()

        def end():
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                stream.close()

        self.addCleanup(end)
        return proc, LineClient(write, proc.stdout.fileno())

    def linux_client(self, path):
        wait_until(lambda: os.path.exists(path), "the control socket")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path)
        self.addCleanup(sock.close)
        return LineClient(sock.sendall, sock.fileno())

    def converse(self, client, station, program):
        """Runs STEPS; the station's replies, and each command's reply (status's parsed)."""
        got = []
        for command, asks in STEPS:
            if command is not None:
                got.append(client.ask(command))
                program.expect("Ctrl: " + command)
            got.extend(station.ask(query, size) for query, size in asks)
        status = client.ask("status")
        self.assertTrue(status.startswith("ok {"), status)
        return got, json.loads(status[3:])

    def test_commands_on_the_pipe_change_what_the_station_reads_as_on_linux(self):
        # Not ASCII: names are text, not bytes of a code page.
        name = f"trevano-控制-{os.getpid()}"
        _, station = self.line_pair()
        windows = self.start_windows(*FIXED, "--control", name)
        windows.expect(OPENED)
        relay, client = self.relay(name)
        got, status = self.converse(client, station, windows)
        # A quit on the pipe gets its reply before the pipe goes; the relay ends with it.
        self.assertEqual(client.ask("quit"), "ok")
        self.assertEqual(windows.proc.wait(timeout=TIMEOUT), 0)
        self.assertEqual(relay.wait(timeout=TIMEOUT), 0)

        path = os.path.join(self.folder, "linux-control")
        linux, linux_station = self.start_linux(*FIXED, "--control", path)
        self.addCleanup(linux_station.close)
        linux.expect(OPENED)
        expected, linux_status = self.converse(self.linux_client(path), linux_station, linux)
        self.assertEqual(got, expected)
        self.assertIn(b"H130\r", got)
        # The same state but for the port: a device here, a virtual port there.
        for state in (status, linux_status):
            del state["port"], state["station"]
        self.assertEqual(status, linux_status)

    def test_a_name_in_use_is_refused_and_the_first_run_keeps_its_pipe(self):
        name = f"trevano-wine-in-use-{os.getpid()}"
        _, station = self.line_pair()
        first = self.start_windows(*FIXED, "--control", name)
        first.expect(OPENED)
        second = subprocess.run(["wine", EXE, "--device", "COM2", *FIXED,
                                 "--control", name], stdin=subprocess.DEVNULL,
                                capture_output=True, env=self.env, timeout=TIMEOUT * 3)
        self.assertEqual(second.returncode, 1)
        # Standard error escapes a backslash as a log line does.
        self.assertIn(rf"cannot create the control pipe \\\\.\\pipe\\{name}: the name is in "
                      "use by another program; it is left untouched".encode(), second.stderr)
        _, client = self.relay(name)
        self.assertEqual(client.ask("hr 90"), "ok")
        self.assertEqual(station.ask(b"H\r", 5), b"H090\r")


if __name__ == "__main__":
    unittest.main()
