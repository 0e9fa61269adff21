"""Faults on the line of the virtual port: a station that hangs up and comes back a thousand times,
one that never reads, floods, and commands cut into single bytes or packed into one write."""

import os
import random
import re
import select
import time

from faults_support import FaultTestCase, drain, rss_kib
from station import Station, main

NO_TICK = ("--tick-ms", "600000")
SENT_B = re.compile(r" - Send: B000\\r\((\d+) bytes\)$")
IDENTITY = b"V02.04.03\r"
MIB = 1 << 20
SAMPLE_EVERY = 128 << 10
# Allocators reach their working size in the first part of a flood.
WARM_UP = 512 << 10


class LineFaults(FaultTestCase):
    def test_a_thousand_reopens_are_each_answered(self):
        program, path = self.start_virtual(*NO_TICK)
        for cycle in range(1000):
            station = Station(path)
            try:
                self.assertEqual(station.ask(b"I\r", len(IDENTITY)), IDENTITY, f"cycle {cycle}")
            finally:
                station.close()
        for _ in range(1000):
            self.assertLog(program, "Send", "V02.04.03\\r(10 bytes)")
        self.assertIdle(program)

    def test_a_station_that_never_reads_costs_nothing_and_blocks_nothing(self):
        program, path, log = self.start_logged_virtual(*NO_TICK)
        station = self.open_station(path)
        queries = b"B\r" * 4096
        rounds = 50
        samples = []
        written = []
        for sent in range(rounds):
            station.send(queries)
            if sent % 10 == 9:
                lines = self.wait_handled(station, log)
                written += [int(match.group(1)) for match in map(SENT_B.search, lines) if match]
                samples.append(rss_kib(program.proc.pid))
        unsent = written.count(0)
        # Replies with no room on the line are dropped, and the log says so.
        self.assertGreater(unsent, 100000)
        # 204,800 replies were due; what waits for the station is what the terminal holds.
        self.assertLess(max(samples) - samples[0], 1024, f"VmRSS in KiB: {samples}")
        # The operator is heard while the station still does not read.
        program.word("mount")
        program.err.expect("trevano: rider mounted")
        # Everything is written by now; the terminal hands it on in pieces.
        waiting = drain(station.fd, quiet=0.5)
        self.assertLess(len(waiting), 64 * 1024)
        # What the Send lines say went on the line, in order: whole replies, and a part of one
        # where the terminal had room for only that (room comes back as it hands bytes on).
        self.assertEqual(len(written), 4096 * rounds)
        self.assertEqual(waiting, b"".join(b"B000\r"[:count] for count in written))
        self.assertEqual(station.ask(b"D\r", 5), b"n060\r")
        self.assertIdle(program)

    def test_floods_keep_memory_flat_and_the_next_command_is_answered(self):
        cases = [
            ("1 MiB without a CR", b"W" + b"1" * MIB),
            ("10 MiB of random bytes", random.Random(20261215).randbytes(10 * MIB)),
        ]
        for name, flood in cases:
            with self.subTest(name):
                program, path, log = self.start_logged_virtual(*NO_TICK)
                station = self.open_station(path)
                samples = self.feed(station, flood, program.proc.pid)
                self.settle(station, log)
                samples.append(rss_kib(program.proc.pid))
                # From the sample after the warm-up on: a queue that kept the flood would grow by
                # about the rest of it.
                warm = samples[WARM_UP // SAMPLE_EVERY]
                limit = min((len(flood) - WARM_UP) // 2, 4 * MIB) // 1024
                self.assertLess(max(samples) - warm, limit, f"VmRSS in KiB: {samples}")
                self.assertEqual(station.ask(b"I\r", len(IDENTITY)), IDENTITY)
                self.assertIdle(program)

    def feed(self, station, data, pid):
        """Writes `data` while taking the replies; samples VmRSS before and after every 128 KiB."""
        os.set_blocking(station.fd, False)
        samples = [rss_kib(pid)]
        at = 0
        deadline = time.monotonic() + 120
        while at < len(data):
            self.assertLess(time.monotonic(), deadline, f"{at} of {len(data)} bytes taken")
            readable, writable, _ = select.select([station.fd], [station.fd], [], 10)
            if readable:
                drain(station.fd)
            if writable:
                written = os.write(station.fd, data[at:at + 65536])
                if at // SAMPLE_EVERY != (at + written) // SAMPLE_EVERY:
                    samples.append(rss_kib(pid))
                at += written
        os.set_blocking(station.fd, True)
        return samples

    def test_commands_cut_into_bytes_or_packed_into_one_write_get_the_same_replies(self):
        # A P3 "X" takes everything up to the last load line waiting behind it, so the packed
        # repeats leave it out.
        cases = [
            (0, "Ergoline2.4K P10", b"", b"",
             b"I\rB\rD\rH\rO\rU\rW100\rB\rF\rB\r",
             b"V02.04.03\rB000\rn000\rH000\rO999\rU999\rB025\rB000\r"),
            (2, "Ergometrics2.4K P3", b"X\r100\r", b"100\r\n",
             b"F\rI\rW\rD\rH\rM\r",
             b"0900P03V243\r000\r\nn000\rH000\r"
             b"NR:00,SYST:999mmHg,DIAST:999mmHg,Puls:000/min\r"),
        ]
        for model, name, set_load, echo, commands, replies in cases:
            with self.subTest(name):
                program, path = self.start_virtual("--model", str(model), *NO_TICK, model=name)
                station = self.open_station(path)
                sequence = set_load + commands
                expected = echo + replies
                station.send(sequence)
                self.assertEqual(station.receive(len(expected)), expected)
                for byte in sequence:
                    station.send(bytes([byte]))
                    # Gaps, so that each byte arrives on its own.
                    time.sleep(0.002)
                self.assertEqual(station.receive(len(expected)), expected)
                station.send(commands * 200)
                self.assertEqual(station.receive(len(replies) * 200), replies * 200)
                self.assertFalse(select.select([station.fd], [], [], 0)[0])
                self.assertIdle(program)


if __name__ == "__main__":
    main()
