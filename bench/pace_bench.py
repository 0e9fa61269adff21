#!/usr/bin/env python3
"""Replies at the wire's pace: a station's round trip against the time the same bytes take on a
real line at the model's speed.

Usage: bench/pace_bench.py TREVANO [--rounds 500]

For each model speed (2400 baud, model 0; 4800 baud, model 1) the program runs headless with
--pace on a virtual port; the station opens it at that speed and times "B\\r" until its whole
reply "B025\\r" (or "B000\\r") is back, one round trip at a time. The wire time is the 7 bytes of
both at 10 bits each at the baud rate: 29.17 ms at 2400, 14.58 ms at 4800. The median and the 99th
percentile of the round trips are printed beside it and their goals: the median within 1 ms of it,
the 99th percentile within 3 ms. It ends with 1 when a goal is missed."""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

from tap_bench import percentile, receive

QUERY = b"B\r"
REPLY_LENGTH = 5
BITS_PER_BYTE = 10
TIMEOUT_S = 10.0
MEDIAN_GOAL_MS = 1.0
P99_GOAL_MS = 3.0
MODELS = [(0, 2400, termios.B2400), (1, 4800, termios.B4800)]


def open_station(path, speed, process):
    """Opens the link once the program has made it, raw at `speed`."""
    deadline = time.monotonic() + TIMEOUT_S
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("the virtual port never appeared")
        time.sleep(0.01)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def round_trips(station, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        os.write(station, QUERY)
        reply = receive(station, REPLY_LENGTH, TIMEOUT_S)
        times.append((time.perf_counter_ns() - start) / 1e6)
        if len(reply) != REPLY_LENGTH or not reply.startswith(b"B"):
            raise RuntimeError(f"reply {reply!r}")
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trevano")
    parser.add_argument("--rounds", type=int, default=500)
    args = parser.parse_args()

    all_met = True
    with tempfile.TemporaryDirectory(prefix="trevano-pace-") as home:
        os.chmod(home, 0o700)
        for model, baud, speed in MODELS:
            link = os.path.join(home, f"station{model}")
            process = subprocess.Popen(
                [args.trevano, "--headless", "--model", str(model), "--virtual", link, "--pace",
                 "--tick-ms", "600000"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env={**os.environ, "XDG_RUNTIME_DIR": home})
            try:
                station = open_station(link, speed, process)
                # The first round trip also meets the program's start: not measured.
                round_trips(station, 1)
                times = round_trips(station, args.rounds)
                os.close(station)
            finally:
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=TIMEOUT_S)
            wire = (len(QUERY) + REPLY_LENGTH) * BITS_PER_BYTE * 1000 / baud
            median = statistics.median(times)
            p99 = percentile(times, 0.99)
            median_met = abs(median - wire) <= MEDIAN_GOAL_MS
            p99_met = p99 - wire <= P99_GOAL_MS
            all_met = all_met and median_met and p99_met
            print(f"{baud} baud, {len(times)} round trips: wire {wire:.2f} ms, median "
                  f"{median:.2f} ms ({median - wire:+.2f}), p99 {p99:.2f} ms ({p99 - wire:+.2f}), "
                  f"fastest {min(times):.2f} ms")
            print(f"  median within {MEDIAN_GOAL_MS:.0f} ms of the wire: "
                  f"{'met' if median_met else 'NOT MET'}; p99 within {P99_GOAL_MS:.0f} ms: "
                  f"{'met' if p99_met else 'NOT MET'}")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
