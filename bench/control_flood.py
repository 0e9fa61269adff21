#!/usr/bin/env python3
"""The control socket and the held replies under a flood, measured on the headless simulator at a
10 ms tick.

Usage: bench/control_flood.py TREVANO [--clients 14] [--queries 300] [--seconds 2]
                              [--station-flood-seconds 10]

1. The station's reply time (round trips of "I\\r" on the virtual port, p50 and p99) and the ticks
   a second, first quiet, then while CLIENTS control clients write `hr 100` lines without pause
   (taking their replies as they come, so that the flood never stops). The clients run in a
   process of their own. Each loaded figure is printed beside its goal: within 2 x of the quiet
   one.
2. VmRSS under `delay 60000` while the station writes "B\\r" without pause for
   --station-flood-seconds, and once the held replies have left (`delay 0`).

`--flood CONTROL CLIENTS` runs the clients alone: it prints "ready" once each has had a reply,
and floods until it is ended."""

import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty

TICK_MS = 10
TIMEOUT_S = 10.0
IDENTITY = (b"I\r", b"V02.04.03\r")
FLOOD_LINE = b"hr 100\n"
FLOOD_BLOCK = FLOOD_LINE * 4096
# A bound for the program's VmRSS while the held replies are at their limit: it starts at about
# 10 MiB, 4,096 held replies take well under 1 MiB, and its log may take up to 16 MiB more while
# its reader lags.
RSS_BOUND_KIB = 32 * 1024


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for {pid}")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


class Program:
    """The headless simulator on a virtual port with a control socket, its log in a file (so that
    it never waits for a reader of ours)."""

    def __init__(self, binary, folder, tick_ms=TICK_MS):
        self.port = os.path.join(folder, "station")
        self.control = os.path.join(folder, "control")
        self.log = open(os.path.join(folder, "log.txt"), "wb")
        env = {**os.environ, "XDG_RUNTIME_DIR": folder,
               "XDG_CONFIG_HOME": os.path.join(folder, "config")}
        self.proc = subprocess.Popen(
            [binary, "--headless", "--virtual", self.port, "--control", self.control,
             "--seed", "1", "--tick-ms", str(tick_ms)],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + TIMEOUT_S
        while not (os.path.exists(self.port) and os.path.exists(self.control)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulator made no port or control socket")
            time.sleep(0.01)

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(TIMEOUT_S)
        self.log.close()


class Client:
    """One control connection: one reply line per line."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT_S)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError(f"the control socket closed after {line!r}")
            self.buffer += chunk
        reply, self.buffer = self.buffer.split(b"\n", 1)
        return reply.decode()

    def tick(self):
        reply = self.send("status")
        return json.loads(reply.removeprefix("ok "))["tick"]

    def close(self):
        self.sock.close()


class Station:
    """The station's end of the virtual port, raw."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def receive(self, count, timeout=TIMEOUT_S):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise RuntimeError(f"{len(data)} of {count} bytes within {timeout} s")
            data += os.read(self.fd, count - len(data))
        return data

    def reply_times(self, queries, limit_s):
        """Seconds each of `queries` identity round trips took; fewer once `limit_s` has passed."""
        query, reply = IDENTITY
        times = []
        end = time.monotonic() + limit_s
        while len(times) < queries and (not times or time.monotonic() < end):
            began = time.monotonic()
            os.write(self.fd, query)
            if self.receive(len(reply)) != reply:
                raise RuntimeError("a wrong identity reply")
            times.append(time.monotonic() - began)
        return times

    def close(self):
        os.close(self.fd)


def ticks_per_second(client, seconds):
    """Ticks the program ran a second of wall time, over about `seconds`."""
    began, first = time.monotonic(), client.tick()
    time.sleep(seconds)
    return (client.tick() - first) / (time.monotonic() - began)


def measure(program, station, queries, seconds):
    """The station's reply times (asked for `seconds` at most) and the tick rate (over about
    `seconds`), as they are now."""
    client = Client(program.control)
    try:
        times = station.reply_times(queries, seconds)
        rate = ticks_per_second(client, seconds)
    finally:
        client.close()
    return times, rate


def start_flood(control, clients):
    """The writing clients in a process of their own, once each has had a reply; with the time
    they were ready."""
    flood = subprocess.Popen([sys.executable, "-B", os.path.abspath(__file__), "--flood", control,
                              str(clients)], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    ready, _, _ = select.select([flood.stdout], [], [], TIMEOUT_S)
    if not ready or flood.stdout.readline() != b"ready\n":
        flood.kill()
        flood.wait()
        raise RuntimeError("the flooding clients did not start")
    return flood, time.monotonic()


def stop_flood(flood, ready_at):
    """Ends the clients; the replies they had a second."""
    flood.terminate()
    replies = flood.stdout.read()
    lasted = time.monotonic() - ready_at
    flood.wait(TIMEOUT_S)
    flood.stdout.close()
    return int(replies or 0) / lasted


def flood(control, count):
    """Writes `hr 100` lines on `count` connections as fast as they are taken, and takes in the
    replies without waiting for them, until ended; then prints how many replies came."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    socks = []
    for _ in range(count):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(control)
        sock.setblocking(False)
        socks.append(sock)
    unanswered = set(socks)
    pending = {sock: memoryview(FLOOD_BLOCK) for sock in socks}
    replies = 0
    try:
        while True:
            readable, writable, _ = select.select(socks, socks, [], TIMEOUT_S)
            for sock in readable:
                data = sock.recv(1 << 20)
                if not data:
                    raise RuntimeError("the program closed a flooding client")
                replies += data.count(b"\n")
                if sock in unanswered:
                    unanswered.discard(sock)
                    if not unanswered:
                        print("ready", flush=True)
                        replies = 0
            for sock in writable:
                try:
                    sent = sock.send(pending[sock])
                except BlockingIOError:
                    continue
                pending[sock] = pending[sock][sent:] or memoryview(FLOOD_BLOCK)
    finally:
        print(replies, flush=True)


def held_replies_memory(program, station, seconds):
    """VmRSS in KiB before, at the highest during `seconds` of "B\\r" without pause under
    `delay 60000`, and after `delay 0` once the held replies have reached the station."""
    client = Client(program.control)
    try:
        before = rss_kib(program.proc.pid)
        if client.send("delay 60000") != "ok":
            raise RuntimeError("delay refused")
        highest = before
        block = b"B\r" * 1024
        sent = 0
        end = time.monotonic() + seconds
        next_sample = 0.0
        while (now := time.monotonic()) < end:
            sent += os.write(station.fd, block) // 2
            if now >= next_sample:
                highest = max(highest, rss_kib(program.proc.pid))
                next_sample = now + 0.1
        highest = max(highest, rss_kib(program.proc.pid))
        if client.send("delay 0") != "ok":
            raise RuntimeError("delay 0 refused")
        # The held replies (B and three digits and CR each) arrive; nothing more is asked.
        station.receive(4096 * 5)
        after = rss_kib(program.proc.pid)
    finally:
        client.close()
    return before, highest, after, sent


def goal(what, figure, unit, bound):
    met = figure <= bound
    print(f"  {what:<44} {figure:10.2f} {unit:<4} goal at most {bound:.2f} {unit}: "
          f"{'met' if met else 'NOT MET'}")
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary", nargs="?")
    parser.add_argument("--clients", type=int, default=14)
    parser.add_argument("--queries", type=int, default=300)
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--station-flood-seconds", type=float, default=10.0)
    parser.add_argument("--flood", nargs=2, metavar=("CONTROL", "CLIENTS"))
    args = parser.parse_args()
    if args.flood:
        flood(args.flood[0], int(args.flood[1]))
        return 0
    if not args.binary:
        parser.error("TREVANO is needed")

    met = True
    with tempfile.TemporaryDirectory(prefix="trevano-flood-") as folder:
        program = Program(os.path.abspath(args.binary), folder)
        station = Station(program.port)
        try:
            quiet_times, quiet_rate = measure(program, station, args.queries, args.seconds)
            flooding, ready_at = start_flood(program.control, args.clients)
            try:
                loaded_times, loaded_rate = measure(program, station, args.queries, args.seconds)
            finally:
                control_rate = stop_flood(flooding, ready_at)
            print(f"Station reply time and tick rate ({TICK_MS} ms tick), quiet and with "
                  f"{args.clients} control clients writing without pause")
            for name, times, rate in (("quiet", quiet_times, quiet_rate),
                                      ("loaded", loaded_times, loaded_rate)):
                print(f"  {name:<7} reply p50 {1000 * percentile(times, 0.5):7.3f} ms   "
                      f"p99 {1000 * percentile(times, 0.99):7.3f} ms   {rate:6.1f} ticks/s")
            print(f"  the clients had {control_rate:.0f} replies a second")
            for share, label in ((0.5, "p50"), (0.99, "p99")):
                met &= goal(f"reply {label}, loaded / quiet",
                            percentile(loaded_times, share) / percentile(quiet_times, share), "x",
                            2.0)
            met &= goal("ticks a second, quiet / loaded", quiet_rate / max(loaded_rate, 1e-9),
                        "x", 2.0)

            before, highest, after, sent = held_replies_memory(program, station,
                                                               args.station_flood_seconds)
            print(f"VmRSS under delay 60000 while the station asks without pause "
                  f"({sent} queries in {args.station_flood_seconds:.0f} s)")
            print(f"  before {before / 1024:.1f} MiB, highest {highest / 1024:.1f} MiB, "
                  f"after the held replies left {after / 1024:.1f} MiB")
            met &= goal("highest VmRSS", highest / 1024, "MiB", RSS_BOUND_KIB / 1024)
        finally:
            station.close()
            program.end()
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
