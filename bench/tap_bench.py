#!/usr/bin/env python3
"""A station's round trip through the tap against the same round trip through socat relaying
between the same two pseudo-terminals, alternating in one run; then both directions at once.

Usage: bench/tap_bench.py TREVANO [--rounds 300] [--blocks 20] [--flood-queries 100000]

The station writes "H\\r" on one pseudo-terminal; the relay (the tap, or socat) carries it to a
second one, where a responder in a process of its own answers "H072\\r" at once; the station times
until the whole reply is back. Blocks of ROUNDS round trips alternate between the two relays, so
that both meet the same machine. Each relay's median and 99th percentile are printed beside their
goals: at most 1.2 x and 1.5 x socat's.

Throughput: the station keeps writing queries, up to a window ahead of their replies, while the
responder answers all that each read brings in one write, so that queries and replies are on the
way at the same time; answered queries a second through each relay (median of the blocks), every
reply checked, beside the goal: at least 0.8 x socat's."""

import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import termios
import time
import tty

QUERY = b"H\r"
REPLY = b"H072\r"
TIMEOUT_S = 10.0
MEDIAN_GOAL = 1.2
P99_GOAL = 1.5
THROUGHPUT_GOAL = 0.8
# Queries ahead of their replies: well within what either side of a pseudo-terminal holds.
WINDOW = 512


def raw_pair():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave


def respond(fd):
    """The ergometer: answers every query at once, until its line hangs up."""
    pending = b""
    while True:
        try:
            chunk = os.read(fd, 256)
        except OSError:
            return
        if not chunk:
            return
        pending += chunk
        count = pending.count(QUERY)
        if count:
            pending = pending[pending.rfind(QUERY) + len(QUERY):]
            os.write(fd, REPLY * count)


def receive(fd, count, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while len(data) < count:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return data
        data += os.read(fd, count - len(data))
    return data


def drain(fd):
    termios.tcflush(fd, termios.TCIOFLUSH)


def await_relay(station, process):
    """Asks until the relay carries a round trip (it opens its ports after it starts)."""
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} ended with {process.returncode}")
        os.write(station, QUERY)
        if receive(station, len(REPLY), 0.2) == REPLY:
            # A query sent before the relay was there may still be answered: wait it out.
            while receive(station, 1, 0.2):
                pass
            return
    raise RuntimeError(f"{process.args[0]} carries nothing")


def round_trips(station, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        os.write(station, QUERY)
        reply = receive(station, len(REPLY), TIMEOUT_S)
        times.append((time.perf_counter_ns() - start) / 1000)
        if reply != REPLY:
            raise RuntimeError(f"reply {reply!r}")
    return times


def flood(station, queries):
    """Answered queries a second, with queries and replies on the way at once."""
    sent = 0
    received = bytearray()
    start = time.perf_counter()
    last = start
    while len(received) < queries * len(REPLY):
        answered = len(received) // len(REPLY)
        writing = sent < queries and sent - answered < WINDOW
        ready, out, _ = select.select([station], [station] if writing else [], [], TIMEOUT_S)
        if not ready and not out:
            raise RuntimeError(f"the flood stalled after {answered} of {queries} replies")
        if out:
            count = min(WINDOW - (sent - answered), queries - sent)
            os.write(station, QUERY * count)
            sent += count
        if ready:
            received += os.read(station, 65536)
            last = time.perf_counter()
    if received != REPLY * queries:
        raise RuntimeError("a reply came wrong or out of place")
    return queries / (last - start)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trevano")
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--blocks", type=int, default=20)
    parser.add_argument("--flood-queries", type=int, default=100000)
    args = parser.parse_args()

    station, station_side = raw_pair()
    bike, bike_side = raw_pair()
    station_path = os.ttyname(station_side)
    bike_path = os.ttyname(bike_side)
    responder = os.fork()
    if responder == 0:
        os.close(station)
        respond(bike)
        os._exit(0)

    relays = {
        "socat": [["socat", f"{station_path},raw,echo=0", f"{bike_path},raw,echo=0"],
                  subprocess.DEVNULL],
        "tap": [[args.trevano, "--headless", "--device", station_path, "--tap", bike_path,
                 "--tick-ms", "600000"], subprocess.DEVNULL],
    }
    times = {name: [] for name in relays}
    rates = {name: [] for name in relays}
    try:
        for block in range(args.blocks):
            name = ("socat", "tap")[block % 2]
            command, out = relays[name]
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.DEVNULL)
            try:
                await_relay(station, process)
                times[name] += round_trips(station, args.rounds)
                if block < 6:
                    rates[name].append(flood(station, args.flood_queries))
            finally:
                stop(process)
                drain(station)
    finally:
        os.kill(responder, signal.SIGTERM)
        os.waitpid(responder, 0)

    for name, values in times.items():
        print(f"{name:6} {len(values)} round trips: median {statistics.median(values):7.1f} us, "
              f"p99 {percentile(values, 0.99):7.1f} us")
    for name, values in rates.items():
        print(f"{name:6} both directions at once: {statistics.median(values):9.0f} answered "
              f"queries/s (median of {len(values)} runs of {args.flood_queries})")
    figures = [
        ("round trip median, tap / socat", statistics.median(times["tap"]) /
         statistics.median(times["socat"]), "at most", MEDIAN_GOAL),
        ("round trip p99, tap / socat", percentile(times["tap"], 0.99) /
         percentile(times["socat"], 0.99), "at most", P99_GOAL),
        ("throughput, tap / socat", statistics.median(rates["tap"]) /
         statistics.median(rates["socat"]), "at least", THROUGHPUT_GOAL),
    ]
    all_met = True
    for what, ratio, side, goal in figures:
        met = ratio <= goal if side == "at most" else ratio >= goal
        all_met = all_met and met
        print(f"  {what:34} {ratio:6.2f} x   goal {side} {goal:.2f} x: "
              f"{'met' if met else 'NOT MET'}")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
