"""Talks to the real trevano binary as a stress-test station does: through a pseudo-terminal,
with the operator's words on standard input and the log lines on standard output."""

import os
import queue
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

TIMEOUT = 10.0

# The binary under test, taken from the command line by main().
BINARY = None

STAMP = r"\d\d:\d\d:\d\d"


def escaped(data):
    """Received or sent bytes as a log line on standard output shows them."""
    names = {0x0D: "\\r", 0x0A: "\\n", 0x09: "\\t", 0x5C: "\\\\"}
    text = ""
    for byte in data:
        if byte in names:
            text += names[byte]
        elif byte < 0x20 or 0x7F <= byte <= 0x9F:
            text += f"\\x{byte:02X}"
        else:
            text += chr(byte)
    return text


def measurement_results(seed, ticks_before):
    """Systolic and diastolic pressure of a measurement started after `ticks_before` ticks,
    with no rider on the bicycle (so only the heart rate draws, every fifth tick)."""
    draws = lcg_draws(seed)
    for _ in range((ticks_before + 4) // 5):
        next(draws)
    length = scale(30, 20, next(draws))
    peak = scale(180, 20, next(draws))
    step = peak // (length // 2)
    last_tick = ticks_before + 2 * -(-peak // step) - 1
    for tick in range(ticks_before, last_tick):
        if tick % 5 == 0:
            next(draws)
    systolic = scale(110, 30, next(draws))
    return systolic, systolic - scale(0, 10, next(draws)) - 20


def lcg_draws(seed):
    """The simulator's random source: state * 214013 + 2531011, bits 16..30."""
    state = seed
    while True:
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


def scale(base, span, r):
    return base + span * r // 32767


class _Lines:
    """Lines of one output stream, collected by a thread so that reads can time out."""

    def __init__(self, stream):
        self._queue = queue.Queue()
        self.seen = []
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self._thread.start()

    def _pump(self, stream):
        for raw in stream:
            self._queue.put(raw.decode("utf-8").rstrip("\n"))
        self._queue.put(None)

    def next(self, timeout=TIMEOUT):
        """The next line; None at the end of the stream."""
        try:
            line = self._queue.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line within {timeout} s; seen so far: {self.seen}")
        if line is not None:
            self.seen.append(line)
        return line

    def expect(self, pattern, timeout=TIMEOUT):
        """Skips lines until one matches `pattern` in full; returns its match."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(max(0.0, deadline - time.monotonic()))
            if line is None:
                raise AssertionError(f"stream ended before /{pattern}/; seen: {self.seen}")
            match = re.fullmatch(pattern, line)
            if match:
                return match

    def rest(self, timeout=TIMEOUT):
        """Every line up to the end of the stream."""
        lines = []
        while (line := self.next(timeout)) is not None:
            lines.append(line)
        return lines


def environment(home, **env):
    """The environment of a program with `home` as its runtime and settings folder; `env` adds or
    replaces variables, and removes those given as None."""
    merged = {**os.environ, "XDG_RUNTIME_DIR": home,
              "XDG_CONFIG_HOME": os.path.join(home, "config"), **env}
    return {name: value for name, value in merged.items() if value is not None}


class Trevano:
    """The binary started with `args`, with `home` as its runtime and settings folder."""

    def __init__(self, *args, home, stdout=subprocess.PIPE, cwd=None, closing="", before=None,
                 **env):
        """`stdout`: a descriptor instead of the collected lines, for a test that reads it.
        `closing`: shell redirections that close standard descriptors before the start.
        `before`: run in the child before the program starts (limits, signal dispositions)."""
        self.home = home
        command = [BINARY, *args]
        if closing:
            command = ["/bin/sh", "-c", f'exec "$0" "$@" {closing}', *command]
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout,
                                     stderr=subprocess.PIPE, cwd=cwd, env=environment(home, **env),
                                     preexec_fn=before)
        self.out = _Lines(self.proc.stdout) if stdout == subprocess.PIPE else None
        self.err = _Lines(self.proc.stderr)

    def word(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()

    def end_input(self):
        self.proc.stdin.close()

    def signal(self, number):
        self.proc.send_signal(number)

    def wait(self, timeout=TIMEOUT):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream is not None and not stream.closed:
                stream.close()


class Station:
    """The station's end of a serial line: a terminal device opened raw."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    @classmethod
    def on_descriptor(cls, fd):
        station = cls.__new__(cls)
        station.fd = fd
        return station

    def send(self, data):
        os.write(self.fd, data)

    def receive(self, count, timeout=TIMEOUT):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(0.0, left))
            if not ready:
                raise AssertionError(f"{len(data)} of {count} bytes within {timeout} s: {data!r}")
            chunk = os.read(self.fd, count - len(data))
            if not chunk:
                raise AssertionError(f"the line hung up after {len(data)} of {count} bytes")
            data += chunk
        return data

    def ask(self, command, reply_length):
        self.send(command)
        return self.receive(reply_length)

    def poll(self, command, reply_length, until, timeout=TIMEOUT):
        """Asks again and again until `until(reply)` holds; returns every reply."""
        replies = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            replies.append(self.ask(command, reply_length))
            if until(replies[-1]):
                return replies
        raise AssertionError(f"{command!r} never gave the awaited reply: {replies[-5:]}")

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class TrevanoTestCase(unittest.TestCase):
    def make_home(self):
        """A private runtime and settings folder (mode 0700, as XDG_RUNTIME_DIR must be)."""
        tmp = tempfile.TemporaryDirectory(prefix="trevano-e2e-")
        self.addCleanup(tmp.cleanup)
        return tmp.name

    def start(self, *args, home=None, stdout=subprocess.PIPE, cwd=None, closing="", before=None,
              **env):
        program = Trevano(*args, home=home or self.make_home(), stdout=stdout, cwd=cwd,
                          closing=closing, before=before, **env)
        self.addCleanup(program.close)
        return program

    def start_virtual(self, *args, model="Ergoline2.4K P10"):
        """Headless on a virtual port; returns the program and the printed path."""
        home = self.make_home()
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, *args, home=home)
        self.assertEqual(program.out.next(), path)
        program.out.expect(re.escape(f"串口已经打开({model},COM") + r"\d+\)!")
        return program, path

    def open_station(self, path):
        station = Station(path)
        self.addCleanup(station.close)
        return station

    def assertLog(self, program, kind, text):
        """Awaits the log line of `kind` ("Recv" or "Send") whose escaped text is `text`."""
        program.out.expect(STAMP + " - " + kind + ": " + re.escape(text))


def main():
    global BINARY
    BINARY = os.path.abspath(sys.argv.pop(1))
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main()
