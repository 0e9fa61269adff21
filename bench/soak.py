#!/usr/bin/env python3
"""Soak: the headless simulator on a 1 ms tick under continuous station polling for the
equivalent of 24 hours of one-second ticks, with a measurement started every few hundred ticks.

Usage: bench/soak.py TREVANO [--ticks 86400] [--tick-ms 1] [--seed 7]

The station asks B, H, D, O and U in turn, each reply is checked byte for byte against its form,
and VmRSS is sampled every few seconds. The program has no tick counter of its own, so the pace
of the tick is measured by load ramps (up 25 W per tick from 25 W to 975 W and down again), and
the run lasts until the measured pace has given the requested number of ticks. Exits 1 if a reply
is lost or malformed, or memory grows beyond noise."""

import argparse
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty

REPLY_LENGTH = 5
QUERIES = [(b"B\r", re.compile(rb"B\d{3}\r")), (b"H\r", re.compile(rb"H\d{3}\r")),
           (b"D\r", re.compile(rb"n\d{3}\r")), (b"O\r", re.compile(rb"O\d{3}\r")),
           (b"U\r", re.compile(rb"U\d{3}\r"))]
MEASURE_EVERY_TICKS = 300
RAMP_EVERY_S = 2.0
RSS_EVERY_S = 3.0
# A reply that has not come within this time is lost.
REPLY_TIMEOUT_S = 1.0
# Growth of VmRSS between the first sample after warm-up and the end that still counts as noise.
RSS_NOISE_KIB = 1024
WARM_UP_S = 5.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for {pid}")


class Station:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.sent = 0
        self.replies = 0
        self.lost = 0
        self.malformed = []

    def send(self, data):
        os.write(self.fd, data)
        self.sent += 1

    def ask(self, query, form):
        """The reply, or None when it is lost or malformed."""
        self.send(query)
        data = b""
        deadline = time.monotonic() + REPLY_TIMEOUT_S
        while len(data) < REPLY_LENGTH:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                self.lost += 1
                self.drain()
                return None
            data += os.read(self.fd, REPLY_LENGTH - len(data))
        if not form.fullmatch(data):
            self.malformed.append((query, data))
            self.drain()
            return None
        self.replies += 1
        return data

    def drain(self):
        while select.select([self.fd], [], [], 0.05)[0]:
            os.read(self.fd, 4096)


def ramp_ticks(station):
    """Wall time of a ramp up and down, and the ticks it takes."""
    station.send(b"F\r")
    start = time.monotonic()
    station.send(b"W975\r")
    while station.ask(b"B\r", QUERIES[0][1]) not in (b"B975\r", None):
        pass
    station.send(b"W10\r")
    while station.ask(b"B\r", QUERIES[0][1]) not in (b"B010\r", None):
        pass
    # Up: 25 W at once, then 38 ticks of 25 W; down: 39 ticks to 10 W.
    return time.monotonic() - start, 38 + 39


def count_log(path):
    recv = send = short = 0
    with open(path, "rb") as f:
        for line in f:
            if b" - Recv: " in line:
                recv += 1
            elif b" - Send: " in line:
                send += 1
                if not line.endswith(b"(5 bytes)\n"):
                    short += 1
    return recv, send, short


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("trevano")
    parser.add_argument("--ticks", type=int, default=86400)
    parser.add_argument("--tick-ms", type=int, default=1)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="trevano-soak-") as home:
        os.chmod(home, 0o700)
        path = os.path.join(home, "station")
        log_path = os.path.join(home, "log")
        env = dict(os.environ, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        with open(log_path, "wb") as log:
            program = subprocess.Popen(
                [args.trevano, "--headless", "--virtual", path, "--tick-ms", str(args.tick_ms),
                 "--seed", str(args.seed), "--mounted"],
                stdin=subprocess.PIPE, stdout=log, env=env)
        try:
            return soak(args, program, path, log_path)
        finally:
            if program.poll() is None:
                program.send_signal(signal.SIGKILL)
                program.wait()


def soak(args, program, path, log_path):
    pid = program.pid
    deadline = time.monotonic() + 10
    while not os.path.islink(path):
        if time.monotonic() > deadline or program.poll() is not None:
            print("soak: the program made no link", file=sys.stderr)
            return 1
        time.sleep(0.01)
    station = Station(path)

    start = time.monotonic()
    cpu_start = cpu_seconds(pid)
    rss = []
    warm_rss = None
    ramp_time = ramp_ticks_total = 0.0
    next_ramp = start
    next_rss = start
    measurements = results = 0
    next_measure = MEASURE_EVERY_TICKS
    running = False
    ticks = 0.0
    turn = 0
    while ticks < args.ticks:
        now = time.monotonic()
        if now >= next_rss:
            rss.append(rss_kib(pid))
            if warm_rss is None and now - start >= WARM_UP_S:
                warm_rss = rss[-1]
            next_rss = now + RSS_EVERY_S
        if now >= next_ramp:
            seconds, ramp = ramp_ticks(station)
            ramp_time += seconds
            ramp_ticks_total += ramp
            running = False
            next_ramp = time.monotonic() + RAMP_EVERY_S
        pace = ramp_ticks_total / ramp_time if ramp_time else 1000.0 / args.tick_ms
        ticks = (time.monotonic() - start) * pace
        if ticks >= next_measure:
            station.send(b"S\r")
            measurements += 1
            running = True
            next_measure += MEASURE_EVERY_TICKS
        query, form = QUERIES[turn % len(QUERIES)]
        turn += 1
        reply = station.ask(query, form)
        if query == b"O\r" and reply is not None and reply != b"O999\r" and running:
            results += 1
            running = False
    wall = time.monotonic() - start
    cpu = cpu_seconds(pid) - cpu_start
    rss.append(rss_kib(pid))
    program.stdin.write(b"quit\n")
    program.stdin.close()
    code = program.wait(timeout=10)
    recv, send, short = count_log(log_path)

    growth = rss[-1] - (warm_rss or rss[0])
    print(f"ticks (measured pace {pace:.0f} per second): {ticks:.0f} in {wall:.1f} s wall time")
    queries = station.replies + station.lost + len(station.malformed)
    print(f"commands sent: {station.sent}, of them queries: {queries}")
    print(f"replies: {station.replies}, lost: {station.lost}, malformed: {len(station.malformed)}")
    print(f"log: {recv} Recv lines, {send} Send lines, {short} Send lines not of 5 bytes")
    print(f"measurements started: {measurements}, results read: {results}")
    print(f"VmRSS KiB: min {min(rss)}, max {max(rss)}, after warm-up {warm_rss}, end {rss[-1]}, "
          f"{len(rss)} samples")
    print(f"CPU: {cpu:.1f} s ({100 * cpu / wall:.0f} % of one core); exit status {code}")
    for query, data in station.malformed[:5]:
        print(f"malformed reply to {query!r}: {data!r}")
    ok = (station.lost == 0 and not station.malformed and short == 0 and code == 0 and
          send == station.replies and growth < RSS_NOISE_KIB)
    print("soak: " + ("held" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
