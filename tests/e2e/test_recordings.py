"""Recordings read by the real binary for --replay: large ones streamed, bad ones refused before
the port opens, and a recording that asks for more replies than a delay holds kept bounded."""

import json
import os
import re
import threading

from faults_support import rss_kib
from station import STAMP, TIMEOUT, TrevanoTestCase, main

NO_TICK = ("--tick-ms", "600000")
RUN = '{"type":"run","ms":0}\n'


def event(kind, ms, text):
    """An event as a tap run writes it."""
    return json.dumps({"type": kind, "time": "2026-12-15T10:00:00.004+01:00", "ms": ms,
                       "tick": 0, "text": text}, separators=(",", ":")) + "\n"


class Recordings(TrevanoTestCase):
    def write(self, home, content, name="bike.jsonl"):
        path = os.path.join(home, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(content)
        return path

    def start_replay(self, home, recording):
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, "--replay", recording, *NO_TICK,
                             home=home)
        return program, path

    def assertRefused(self, home, recording, said):
        program, path = self.start_replay(home, recording)
        self.assertEqual(program.wait(), 2)
        self.assertEqual(program.err.rest(), [recording + said])
        self.assertEqual(program.out.rest(), [])
        self.assertFalse(os.path.lexists(path))

    def test_stamps_and_delays_out_of_range_are_refused_with_their_line(self):
        out_of_range = ":3: a dev event whose ms is out of range"
        cases = [
            (1e300, out_of_range),
            (9.2e18, out_of_range),
            (-9.2e18, out_of_range),
            (2**32 + 300, ":3: a reply 4294967596 ms after its command, outside 0 to 24 h"),
            (3e9, ":3: a reply 3000000000 ms after its command, outside 0 to 24 h"),
            (24 * 3600 * 1000 + 1, ":3: a reply 86400001 ms after its command, outside 0 to 24 h"),
            (-1, ":3: a reply -1 ms after its command, outside 0 to 24 h"),
        ]
        for ms, said in cases:
            with self.subTest(ms=ms):
                home = self.make_home()
                recording = self.write(home, RUN + event("recv", 0, "H\\r") +
                                       event("dev", ms, "H070\\r"))
                self.assertRefused(home, recording, said)

    def test_what_is_no_recording_of_a_bike_is_refused(self):
        home = self.make_home()
        # The events of a plain run, made by the program itself.
        events = os.path.join(home, "plain.jsonl")
        path = os.path.join(home, "station")
        plain = self.start("--headless", "--virtual", path, "--events", events, *NO_TICK,
                           home=home)
        self.assertEqual(plain.out.next(), path)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        plain.word("quit")
        self.assertEqual(plain.wait(), 0)
        station.close()
        self.assertRefused(home, events, ": no bike in this recording (made without --tap?)")

        fifo = os.path.join(home, "fifo")
        os.mkfifo(fifo)
        self.assertRefused(home, fifo, ": a FIFO, not a recording")
        self.assertRefused(home, self.write(home, "\n\n"), ": not a recording: it is empty")
        self.assertRefused(home, self.write(home, RUN + "x" * ((1 << 20) + 1) + "\n"),
                           ":2: a line longer than 1 MiB")

    def test_the_lfs_of_a_cr_lf_station_take_no_replies_from_its_commands(self):
        # A tap logs the LFs left ahead of each command as stray bytes, often before the bike's
        # reply to the command they follow has come.
        home = self.make_home()
        recording = self.write(home, RUN + event("recv", 1, "B\\r") + event("recv", 2, "\\n") +
                               event("dev", 30, "B025\\r") + event("recv", 40, "H\\r") +
                               event("recv", 41, "\\n\\n") + event("dev", 70, "H087\\r"))
        program, path = self.start_replay(home, recording)
        self.assertEqual(program.out.next(TIMEOUT), path)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"B\r\n", 5), b"B025\r")
        self.assertEqual(station.ask(b"H\r\n", 5), b"H087\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertEqual([line for line in program.out.rest() if " - Diff: " in line], [])

    def test_a_recording_of_20_mib_with_blank_lines_replays(self):
        home = self.make_home()
        pairs = []
        for i in range(120000):
            pairs.append(event("recv", 2 * i, f"W{i % 1000:03d}\\r"))
            pairs.append(event("dev", 2 * i + 1, f"W{i % 1000:03d}\\r"))
            if i % 1000 == 0:
                pairs.append("\n")
        content = RUN + "".join(pairs) + event("recv", 10**6, "I\\r") + \
            event("dev", 10**6 + 1, "V02.04.03\\r") + "\n"
        self.assertGreater(len(content), 20 << 20)
        recording = self.write(home, content)
        program, path = self.start_replay(home, recording)
        self.assertEqual(program.out.next(TIMEOUT * 3), path)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        self.assertEqual(station.ask(b"W007\r", 5), b"W007\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)

    def test_replies_past_what_a_delay_holds_are_dropped_with_a_fault_line_and_memory_kept(self):
        home = self.make_home()
        replies = 20000
        # One command answered 20,000 times, a minute later each time.
        recording = self.write(home, RUN + event("recv", 0, "H\\r") + "".join(
            event("dev", 60000, "H070\\r") for _ in range(replies)))
        program, path = self.start_replay(home, recording)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        faults = []
        all_seen = threading.Event()
        commands = 300

        def count_faults():
            fault = STAMP + r" - Fault: 4096 replies held back already, (\d+) of the recorded " \
                            r"replies dropped"
            while len(faults) < commands:
                faults.append(int(program.out.expect(fault).group(1)))
            all_seen.set()

        counter = threading.Thread(target=count_faults, daemon=True)
        counter.start()
        before = rss_kib(program.proc.pid)
        for _ in range(commands):
            station.send(b"H\r")
        self.assertTrue(all_seen.wait(TIMEOUT * 3), f"{len(faults)} Fault lines")
        grown = rss_kib(program.proc.pid) - before
        self.assertEqual(faults, [replies - 4096] + [replies] * (commands - 1))
        # Each command queued a task per recorded reply: 433 MB after 300 commands.
        self.assertLess(grown, 32 * 1024, f"VmRSS grew by {grown} KiB")
        program.word("quit")
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    main()
