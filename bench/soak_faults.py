#!/usr/bin/env python3
"""Soak with faults: the headless simulator at a 1 ms tick for 24 simulated hours, its clock
driven by `step` over the control socket, a station polling without pause and reopening after
every hang-up, and a scenario (made from a seed) that switches faults on the line at random every
simulated minute.

Usage: bench/soak_faults.py TREVANO [--minutes 1440] [--seed 18] [--step 1000] [--queries 1]

The clock waits for the station: a step of --step ticks is made once the station has asked
--queries more questions, so that every simulated minute sees the same share of the polling
however fast the machine is.

Checked afterwards from the log ("Ctrl", "Fault", "Recv" and "Send" lines): every query the
program took got one reply of its form, and that reply was sent, lost, changed or held back exactly
as the faults active at that moment say; the bytes the station got on each connection are the
bytes the log says went out (noise counted by length), except what a hang-up cut off. VmRSS and the
program's descriptors are sampled every few simulated minutes and must stay flat. Exits 1 if
anything did not hold.

`hangup S` counts S seconds of wall time (a timer), not ticks: with the clock stepped, the line
would stay down for as many simulated minutes as the steps of those seconds make. The driver
therefore makes no step while the line is down, and waits for the station to be back; a hang-up
costs S seconds of wall time and no simulated time."""

import argparse
import collections
import errno
import json
import os
import random
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

from soak import cpu_seconds, rss_kib

TICK_MS = 1
TICKS_PER_MINUTE = 60_000 // TICK_MS
SAMPLE_EVERY_MINUTES = 10
WARM_UP_MINUTES = 30
RSS_NOISE_KIB = 1024
# The station waits this long for a reply before it asks the next question; a reply later than
# that is still taken, in the order the bytes come.
REPLY_WAIT_S = 0.005
TIMEOUT_S = 30.0
# What the station asks in turn, and the form of each reply (model 0, P10).
FORMS = {b"I\r": re.compile(rb"V02\.04\.03\r"), b"B\r": re.compile(rb"B\d{3}\r"),
         b"H\r": re.compile(rb"H\d{3}\r"), b"D\r": re.compile(rb"n\d{3}\r"),
         b"O\r": re.compile(rb"O\d{3}\r"), b"U\r": re.compile(rb"U\d{3}\r")}
QUERIES = list(FORMS)
LINE = re.compile(r"\d\d:\d\d:\d\d - (Recv|Send|Fault|Ctrl): (.*)")
SENT = re.compile(r"(.*)\((\d+) bytes\)")
NOISE = re.compile(r"noise sent \((\d+) of (\d+) bytes\)")


def scenario(minutes, seed):
    """Faults off at every simulated minute, then at random one of: nothing, mute, a delay, drops,
    corruption, noise or a hang-up; now and then a second of delay, drops and corruption."""
    rng = random.Random(seed)
    lines = [f"# soak with faults, seed {seed}", "pause"]
    switches = collections.Counter()
    for minute in range(1, minutes):
        at = f"at {minute * TICKS_PER_MINUTE} "
        lines.append(at + "faults off")
        kinds = [rng.choice(("none", "mute", "delay", "drop", "corrupt", "noise", "hangup"))]
        if rng.random() < 0.25:
            kinds.append(rng.choice(("delay", "drop", "corrupt")))
        for kind in dict.fromkeys(kinds):
            switches[kind] += 1
            command = {"none": None, "mute": "mute on",
                       "delay": f"delay {rng.randint(1, 200)}",
                       "drop": f"drop {rng.randint(1, 100)}",
                       "corrupt": f"corrupt {rng.randint(1, 100)}",
                       "noise": f"noise {rng.randint(1, 512)}",
                       "hangup": f"hangup {rng.randint(0, 1)}"}[kind]
            if command:
                lines.append(at + command)
    return "\n".join(lines) + "\n", switches


def hangup_minutes(text):
    return {int(line.split()[1]) // TICKS_PER_MINUTE
            for line in text.splitlines() if line.startswith("at ") and " hangup" in line}


def descriptor_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Connection:
    def __init__(self):
        self.sent = []
        self.received = bytearray()
        self.hung_up = False


class Station(threading.Thread):
    """Asks without pause, waiting a moment for each reply; keeps every byte it gets, per
    connection, and opens the port again after every hang-up."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.connections = []
        self.stopping = threading.Event()
        self.error = None
        self.asked = 0
        self.progress = threading.Condition()

    def run(self):
        try:
            while not self.stopping.is_set():
                fd = self.open()
                if fd is None:
                    return
                connection = Connection()
                self.connections.append(connection)
                try:
                    self.poll(fd, connection)
                finally:
                    os.close(fd)
        except Exception as error:  # reported by the driver
            self.error = error
        with self.progress:
            self.progress.notify_all()

    def wait_asked(self, count):
        """Waits until the station has asked `count` questions in all."""
        with self.progress:
            if not self.progress.wait_for(lambda: self.asked >= count or self.error, TIMEOUT_S):
                raise AssertionError(f"the station asked nothing for {TIMEOUT_S} s")
        if self.error:
            raise self.error

    def open(self):
        deadline = time.monotonic() + TIMEOUT_S
        while not self.stopping.is_set():
            try:
                fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
            except OSError as error:
                if error.errno not in (errno.ENOENT, errno.EIO, errno.ENXIO, errno.EBUSY):
                    raise
                if time.monotonic() > deadline:
                    raise AssertionError(f"the port is not back within {TIMEOUT_S} s")
                time.sleep(0.001)
                continue
            tty.setraw(fd)
            return fd
        return None

    def poll(self, fd, connection):
        turn = 0
        while not self.stopping.is_set():
            query = QUERIES[turn % len(QUERIES)]
            turn += 1
            try:
                os.write(fd, query)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
                connection.hung_up = True
                return
            connection.sent.append(query)
            with self.progress:
                self.asked += 1
                self.progress.notify_all()
            if not self.read(fd, connection, REPLY_WAIT_S, until_cr=True):
                connection.hung_up = True
                return
        # Whatever is still on its way.
        if not self.read(fd, connection, 0.5, until_cr=False):
            connection.hung_up = True

    @staticmethod
    def read(fd, connection, wait, until_cr):
        """Reads until a CR ends what came (or, without `until_cr`, until `wait` passes with
        nothing); false on a hang-up."""
        deadline = time.monotonic() + wait
        while True:
            left = deadline - time.monotonic() if until_cr else wait
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return True
            try:
                data = os.read(fd, 65536)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise
                return False
            if not data:
                return False
            connection.received += data
            if until_cr and data.endswith(b"\r"):
                return True


class Control:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT_S)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError("the control socket closed")
            self.buffer += data
        reply, self.buffer = self.buffer.split(b"\n", 1)
        return reply.decode()

    def status(self):
        reply = self.send("status")
        if not reply.startswith("ok "):
            raise AssertionError(reply)
        return json.loads(reply[3:])


def unescape(text):
    """The bytes a log text shows (a NUL byte is never shown)."""
    data = bytearray()
    i = 0
    names = {"r": 0x0D, "n": 0x0A, "t": 0x09, "\\": 0x5C}
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in names:
            data.append(names[text[i + 1]])
            i += 2
        elif text[i] == "\\" and text[i + 1:i + 2] == "x":
            data.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            data.append(ord(text[i]))
            i += 1
    return bytes(data)


def corruptions(reply, shown):
    """Every reply that differs from `reply` in one byte and shows as `shown` in the log."""
    if len(shown) == len(reply):
        candidates = [shown]
    elif len(shown) == len(reply) - 1:
        candidates = {shown[:i] + b"\0" + shown[i:] for i in range(len(reply))}
    else:
        return set()
    return {c for c in candidates if sum(a != b for a, b in zip(c, reply)) == 1}


class LogCheck:
    """Reads the log in order and holds every reply to the faults active when it was made."""

    def __init__(self):
        self.faults = {"mute": False, "delay": 0, "drop": 0, "corrupt": 0}
        self.held = collections.deque()
        # Per connection: the queries taken, and what went out as (length, allowed or None).
        self.taken = [[]]
        self.out = [[]]
        self.waiting = collections.deque()
        self.fault_lines = []
        self.counts = collections.Counter()
        self.errors = []

    def fail(self, number, message):
        if len(self.errors) < 20:
            self.errors.append(f"log line {number}: {message}")
        self.counts["errors"] += 1

    def line(self, number, raw):
        match = LINE.fullmatch(raw.decode("utf-8"))
        if not match:
            return
        kind, text = match.groups()
        getattr(self, "on_" + kind.lower())(number, text)

    def on_ctrl(self, number, text):
        self.counts["Ctrl"] += 1
        verb, _, value = text.partition(" ")
        if verb == "faults":
            self.faults = {"mute": False, "delay": 0, "drop": 0, "corrupt": 0}
        elif verb == "mute":
            self.faults["mute"] = value == "on"
        elif verb in ("delay", "drop", "corrupt"):
            self.faults[verb] = int(value)
        elif verb == "hangup":
            self.held.clear()
            self.taken.append([])
            self.out.append([])
            self.counts["hang-ups"] += 1

    def on_recv(self, number, text):
        query = unescape(text)
        if query not in FORMS:
            self.fail(number, f"a query the station never sent: {text}")
        self.taken[-1].append(query)
        self.waiting.append(query)

    def on_fault(self, number, text):
        if text.startswith("held reply sent "):
            match = SENT.fullmatch(text[len("held reply sent "):])
            if not self.held:
                self.fail(number, "a held reply sent that was never held")
                return
            allowed = self.held.popleft()
            written = int(match.group(2))
            if unescape(match.group(1)) not in {a.replace(b"\0", b"") for a in allowed}:
                self.fail(number, f"held reply changed on its way: {text}")
            self.emit(allowed, written)
            self.counts["held replies sent"] += 1
        elif match := NOISE.fullmatch(text):
            self.out[-1].append((int(match.group(1)), None))
            self.counts["noise bytes"] += int(match.group(1))
        else:
            self.fault_lines.append(text)

    def emit(self, allowed, written):
        length = len(next(iter(allowed)))
        if written < length:
            self.counts["replies cut short by a full line"] += 1
        self.out[-1].append((written, {a[:written] for a in allowed}))

    def on_send(self, number, text):
        faults, self.fault_lines = self.fault_lines, []
        match = SENT.fullmatch(text)
        reply, written = unescape(match.group(1)), int(match.group(2))
        if not self.waiting:
            self.fail(number, "a reply to no query")
            return
        query = self.waiting.popleft()
        if not FORMS[query].fullmatch(reply):
            self.fail(number, f"reply {text} to {query!r}")
        active = self.faults
        if active["mute"]:
            if faults != ["muted, reply not sent"] or written != 0:
                self.fail(number, f"muted, yet {faults} and {written} bytes")
            self.counts["muted"] += 1
            return
        if faults[:1] == ["reply dropped"]:
            if active["drop"] == 0 or len(faults) != 1 or written != 0:
                self.fail(number, f"dropped with drop {active['drop']} %: {faults}, {written}")
            self.counts["dropped"] += 1
            return
        allowed = {reply}
        if faults[:1] and faults[0].startswith("reply corrupted to "):
            shown = unescape(faults.pop(0)[len("reply corrupted to "):])
            allowed = corruptions(reply, shown)
            if active["corrupt"] == 0 or not allowed:
                self.fail(number, f"corrupted with corrupt {active['corrupt']} %: {shown!r}")
                allowed = {reply}
            self.counts["corrupted"] += 1
        if faults == [f"reply held back {active['delay']} ms"] and active["delay"] > 0:
            self.held.append(allowed)
            self.counts["held back"] += 1
        elif faults:
            self.fail(number, f"fault lines {faults} under {active}")
        elif active["delay"] > 0 or self.held:
            self.fail(number, f"sent at once under {active} with {len(self.held)} held")
        else:
            self.emit(allowed, written)
            self.counts["sent at once"] += 1
        if written != len(reply):
            self.fail(number, f"{written} of {len(reply)} bytes taken")


def compare(check, connections):
    """The station's side against the log's, connection by connection."""
    errors = []
    lost_tails = 0
    if len(connections) != len(check.out):
        errors.append(f"{len(connections)} station connections, {len(check.out)} in the log")
    for index, (connection, out, taken) in enumerate(zip(connections, check.out, check.taken)):
        cut = connection.hung_up and index + 1 < len(connections)
        if taken != connection.sent[:len(taken)] or (not cut and taken != connection.sent):
            errors.append(f"connection {index}: {len(connection.sent)} queries sent, "
                          f"{len(taken)} taken, not the same")
        got = bytes(connection.received)
        at = 0
        for length, allowed in out:
            piece = got[at:at + length]
            if len(piece) < length:
                if not cut:
                    errors.append(f"connection {index}: ends {length - len(piece)} bytes early")
                lost_tails += 1
                at = len(got)
                break
            if allowed is not None and piece not in allowed:
                errors.append(f"connection {index} at byte {at}: {piece!r}, not {allowed}")
                break
            at += length
        if at < len(got):
            errors.append(f"connection {index}: {len(got) - at} bytes more than the log sent")
    return errors[:20], lost_tails


def run(args, home):
    path = os.path.join(home, "station")
    control_path = os.path.join(home, "control")
    log_path = os.path.join(home, "log")
    scenario_path = os.path.join(home, "scenario.txt")
    text, switches = scenario(args.minutes, args.seed)
    with open(scenario_path, "w", encoding="utf-8") as file:
        file.write(text)
    hangups = hangup_minutes(text)
    env = dict(os.environ, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    with open(log_path, "wb") as log:
        program = subprocess.Popen(
            [args.trevano, "--headless", "--virtual", path, "--control", control_path,
             "--scenario", scenario_path, "--tick-ms", str(TICK_MS), "--seed", str(args.seed),
             "--mounted"], stdin=subprocess.PIPE, stdout=log, env=env)
    try:
        return soak(args, program, path, control_path, log_path, hangups, switches)
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGKILL)
            program.wait()


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} not within {TIMEOUT_S} s")
        time.sleep(0.005)


def soak(args, program, path, control_path, log_path, hangups, switches):
    pid = program.pid
    wait_for(lambda: os.path.exists(control_path) and os.path.islink(path), "the port")
    control = Control(control_path)
    station = Station(path)
    station.start()
    wait_for(lambda: station.connections, "the station")
    start = time.monotonic()
    cpu_start = cpu_seconds(pid)
    samples = []
    total = args.minutes * TICKS_PER_MINUTE
    ticks = 0
    while ticks < total:
        station.wait_asked(station.asked + args.queries)
        count = min(args.step, total - ticks)
        reply = control.send(f"step {count}")
        if not reply.startswith("ok"):
            raise AssertionError(f"step {count}: {reply}")
        ticks += count
        if ticks % TICKS_PER_MINUTE:
            continue
        minute = ticks // TICKS_PER_MINUTE
        if minute in hangups:
            back = sum(1 for m in hangups if m <= minute) + 1
            wait_for(lambda: control.status()["port"]["open"], "the port back")
            wait_for(lambda: len(station.connections) >= back or station.error, "the station")
        if station.error:
            raise station.error
        if minute % SAMPLE_EVERY_MINUTES == 0:
            samples.append((minute, rss_kib(pid), descriptor_count(pid)))
    state = control.status()
    control.send("faults off")
    station.stopping.set()
    station.join(TIMEOUT_S)
    wall = time.monotonic() - start
    cpu = cpu_seconds(pid) - cpu_start
    samples.append((args.minutes, rss_kib(pid), descriptor_count(pid)))
    program.stdin.write(b"quit\n")
    program.stdin.close()
    code = program.wait(timeout=TIMEOUT_S)

    check = LogCheck()
    with open(log_path, "rb") as log:
        for number, raw in enumerate(log, 1):
            check.line(number, raw.rstrip(b"\n"))
    station_errors, lost_tails = compare(check, station.connections)
    if station.error:
        station_errors.insert(0, f"station: {station.error!r}")

    warm = [s for s in samples if s[0] >= WARM_UP_MINUTES] or samples
    rss_growth = warm[-1][1] - warm[0][1]
    descriptors = {s[2] for s in samples}
    queries = sum(len(c.sent) for c in station.connections)
    taken = sum(len(t) for t in check.taken)
    received = sum(len(c.received) for c in station.connections)
    counts = check.counts
    print(f"simulated: {args.minutes} minutes, {ticks:,} ticks of {TICK_MS} ms "
          f"(status: tick {state['tick']:,}); wall {wall:.1f} s, "
          f"{ticks / wall / 1e6:.2f} M ticks/s; CPU {cpu:.1f} s")
    print("fault switches: " + ", ".join(f"{k} {v}" for k, v in sorted(switches.items())))
    print(f"station: {queries:,} queries on {len(station.connections)} connections, "
          f"{received:,} bytes received; queries taken by the program {taken:,} (the other "
          f"{queries - taken} were on the line at a hang-up); replies cut off by a hang-up: "
          f"{lost_tails}")
    print(f"log: {counts['Ctrl']:,} Ctrl lines, {counts['hang-ups']} hang-ups; replies sent at "
          f"once {counts['sent at once']:,}, muted {counts['muted']:,}, dropped "
          f"{counts['dropped']:,}, corrupted {counts['corrupted']:,}, held back "
          f"{counts['held back']:,} (sent later {counts['held replies sent']:,}), noise "
          f"{counts['noise bytes']:,} bytes, cut short by a full line "
          f"{counts['replies cut short by a full line']}")
    print(f"VmRSS KiB from minute {warm[0][0]}: {warm[0][1]:,} to {warm[-1][1]:,} "
          f"(min {min(s[1] for s in samples):,}, max {max(s[1] for s in samples):,}, "
          f"{len(samples)} samples; goal: growth under {RSS_NOISE_KIB} KiB)")
    print(f"descriptors: {sorted(descriptors)} (goal: one count throughout); exit status {code}")
    for error in check.errors + station_errors:
        print("  " + error)
    ok = (not check.errors and not station_errors and code == 0 and state["tick"] == total and
          rss_growth < RSS_NOISE_KIB and len(descriptors) == 1 and queries > 0)
    print("soak with faults: " + ("held" if ok else "FAILED"))
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("trevano")
    parser.add_argument("--minutes", type=int, default=24 * 60)
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--step", type=int, default=1000,
                        help="ticks per step (a divisor of a minute's ticks)")
    parser.add_argument("--queries", type=int, default=1,
                        help="questions the station asks before each step")
    args = parser.parse_args()
    if TICKS_PER_MINUTE % args.step:
        parser.error("--step must divide 60000")
    with tempfile.TemporaryDirectory(prefix="trevano-soak-") as home:
        os.chmod(home, 0o700)
        return run(args, home)


if __name__ == "__main__":
    sys.exit(main())
