"""The tap: the real binary between a station and an ergometer. The ergometer is a second
Trevano behind a socat pair of pseudo-terminals; the station talks to the tap's virtual port."""

import json
import os
import re
import select
import threading
import time
import tty
import xml.etree.ElementTree as ElementTree

from faults_support import Socat, drain, wait_until
from station import STAMP, TIMEOUT, TrevanoTestCase, escaped, main

NO_TICK = ("--tick-ms", "600000")
LOST = "串口设备已断开，串口已关闭!"
MODELS = {0: "Ergoline2.4K P10", 1: "Ergosana4.8K P10", 2: "Ergometrics2.4K P3"}

# A bike that differs from Trevano in each way a reply can, and answers one command late.
FIDELITY_BIKE = {
    b"I\r": b"V09.09.09\r",     # another identity
    b"H\r": b"H72\r",           # a reply in another form
    b"W100\r": b"OK\r",         # one that Trevano leaves unanswered
    b"B\r": None,               # one the bike leaves unanswered
    b"D\r": (0.3, b"n061\r"),   # alike in form, 300 ms after the command
}
FIDELITY_SCRIPT = [b"I\r", b"H\r", b"W100\r", b"B\r", b"D\r", b"D\r", b"B\r"]
LETTER_LINE = re.compile(
    r"  (\S): (\d+) seen, (\d+) answered by the bike, (\d+) alike, (\d+) different; "
    r"reply time: bike (?:no reply|(\d+) ms, (\d+) ms); Trevano (?:no reply|(\d+) ms, (\d+) ms)")

# Per model: what the station sends, one command at a time, and whether the bike answers it.
SCRIPTS = {
    0: [(b"I\r", True), (b"W100\r", False), (b"B\r", True), (b"H\r", True), (b"D\r", True),
        (b"O\r", True)],
    1: [(b"I\r", True), (b"A50\r", False), (b"s\r", False), (b"B\r", True), (b"U\r", True)],
    2: [(b"I\r", True), (b"X\r120\r", True), (b"W\r", True), (b"M\r", True), (b"H\r", True)],
}


class ScriptedBike:
    """A device on a terminal that answers each command (up to its CR) from a table; None or a
    command the table lacks gets no reply, and an answer given as (seconds, bytes) comes that
    long after its command. Keeps every byte it heard."""

    def __init__(self, path, answers):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.answers = answers
        self.heard = b""
        self._stop_read, self._stop_write = os.pipe()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        pending = b""
        while True:
            ready, _, _ = select.select([self.fd, self._stop_read], [], [])
            if self._stop_read in ready:
                return
            chunk = os.read(self.fd, 256)
            self.heard += chunk
            pending += chunk
            while b"\r" in pending:
                command, pending = pending.split(b"\r", 1)
                answer = self.answers.get(command + b"\r")
                if isinstance(answer, tuple):
                    delay, answer = answer
                    time.sleep(delay)
                if answer is not None:
                    os.write(self.fd, answer)

    def close(self):
        if self.fd >= 0:
            os.write(self._stop_write, b"x")
            self._thread.join()
            for fd in (self.fd, self._stop_read, self._stop_write):
                os.close(fd)
            self.fd = -1


def bike_reply(command):
    """What FIDELITY_BIKE answers to `command`, or None."""
    answer = FIDELITY_BIKE.get(command)
    return answer[1] if isinstance(answer, tuple) else answer


def fidelity(report):
    """The fidelity part of a report's summary: its heading, and per letter its counts, the
    median and 95th percentile reply times of the bike and of Trevano in ms (None: no reply),
    and its examples of differences."""
    text = ElementTree.parse(report).getroot().find("testsuite/system-out").text
    lines = text.splitlines()
    lines = lines[next(i for i, line in enumerate(lines) if line.startswith("Fidelity to ")):]
    letters = {}
    for line in lines[1:]:
        if line.startswith("    "):
            letters[letter]["examples"].append(line[4:])
            continue
        match = LETTER_LINE.fullmatch(line)
        assert match, f"not a letter's line: {line!r} in {lines}"
        letter = match.group(1)
        bike = None if match.group(6) is None else (int(match.group(6)), int(match.group(7)))
        trevano = None if match.group(8) is None else (int(match.group(8)), int(match.group(9)))
        letters[letter] = {"counts": tuple(int(match.group(n)) for n in range(2, 6)),
                           "bike": bike, "trevano": trevano, "examples": []}
    return lines[0], letters


class Tap(TrevanoTestCase):
    def start_recorded_tap(self, home, model):
        """A Trevano bike, a tap in front of it with --events and the station on the tap;
        returns the bike's socat link, the tap, the station and the events file."""
        _, socat = self.start_bike(home, model)
        events = os.path.join(home, "events.jsonl")
        tap, path = self.start_tap(home, model, socat.station, "--events", events)
        return socat, tap, self.open_station(path), events

    def talk(self, program, station, script):
        """The station sends `script` a command at a time, waiting for each of FIDELITY_BIKE's
        replies (or for the command's "Recv" line where it gives none); returns each reply and
        the seconds from sending its command to its last byte."""
        exchanges = []
        for command in script:
            reply = bike_reply(command)
            sent = time.monotonic()
            station.send(command)
            if reply is None:
                program.out.expect(STAMP + " - Recv: " + re.escape(escaped(command)))
                continue
            self.assertEqual(station.receive(len(reply)), reply)
            exchanges.append((command, reply, time.monotonic() - sent))
        return exchanges

    def record_fidelity_run(self, home, *args):
        """A tap run of the station's FIDELITY_SCRIPT to FIDELITY_BIKE, recorded in the events
        file that it returns, with the station's exchanges."""
        socat = Socat(home, ours="bike", station="tapped")
        self.addCleanup(socat.kill)
        bike = ScriptedBike(socat.ours, FIDELITY_BIKE)
        self.addCleanup(bike.close)
        events = os.path.join(home, "events.jsonl")
        tap, path = self.start_tap(home, 0, socat.station, "--events", events, *args)
        exchanges = self.talk(tap, self.open_station(path), FIDELITY_SCRIPT)
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        return events, exchanges

    def start_replay(self, home, recording, *args):
        path = os.path.join(home, "station")
        replay = self.start("--headless", "--virtual", path, "--replay", recording, *NO_TICK,
                            *args, home=home)
        self.assertEqual(replay.out.next(), path)
        return replay, self.open_station(path)

    def start_bike(self, home, model, seed="7"):
        """The ergometer: a Trevano on one end of a socat pair; returns it and the other end."""
        socat = Socat(home, ours="bike", station="tapped")
        self.addCleanup(socat.kill)
        bike = self.start("--headless", "--device", socat.ours, "--model", str(model),
                          "--seed", seed, "--mounted", *NO_TICK, home=home)
        bike.out.expect(re.escape(f"串口已经打开({MODELS[model]},COM") + r"\d+\)!")
        return bike, socat

    def start_tap(self, home, model, device, *args):
        path = os.path.join(home, "station")
        tap = self.start("--headless", "--virtual", path, "--tap", device, "--model", str(model),
                         *NO_TICK, *args, home=home)
        self.assertEqual(tap.out.next(), path)
        tap.out.expect(re.escape(f"串口已经打开({MODELS[model]},COM1)!"))
        return tap, path

    def test_the_station_gets_exactly_the_bikes_bytes_and_the_log_shows_both_sides(self):
        for model, script in SCRIPTS.items():
            with self.subTest(model=model):
                home = self.make_home()
                bike, socat = self.start_bike(home, model)
                tap, path = self.start_tap(home, model, socat.station)
                station = self.open_station(path)
                for command, answered in script:
                    station.send(command)
                    # The bike got the station's bytes unchanged, framed as the tap framed them.
                    framed = escaped(command.split(b"\r")[0] + b"\r")
                    bike.out.expect(STAMP + " - Recv: " + re.escape(framed))
                    tap.out.expect(STAMP + " - Recv: " + re.escape(framed))
                    if not answered:
                        continue
                    sent = bike.out.expect(STAMP + r" - Send: (.*)\((\d+) bytes\)")
                    reply = station.receive(int(sent.group(2)))
                    self.assertEqual(escaped(reply), sent.group(1))
                    tap.out.expect(STAMP + " - Dev: " + re.escape(escaped(reply)) +
                                   rf"\({len(reply)} bytes\)")
                tap.word("quit")
                self.assertEqual(tap.wait(), 0)
                rest = tap.out.rest()
                self.assertEqual(rest[-1:], ["串口成功关闭!"])
                # Nothing came that the bike did not send, and the simulator's own replies went
                # nowhere: no "Send" line, and no byte beyond the bike's.
                kinds = [re.match(STAMP + r" - (\w+):", line).group(1)
                         for line in tap.out.seen if re.match(STAMP + r" - \w+:", line)]
                self.assertNotIn("Send", kinds)
                # Another Trevano answers as the shadow does, in form.
                self.assertNotIn("Diff", kinds)
                self.assertEqual(kinds.count("Dev"), sum(1 for _, answered in script if answered))
                self.assertEqual(drain(station.fd), b"")
                bike.word("quit")
                self.assertEqual(bike.wait(), 0)

    def test_a_burst_longer_than_a_read_reaches_the_station_whole_with_a_line_per_reply(self):
        # Read from the bike in several pieces, one reply cut between two of them.
        burst = b"H072\r" * 1500
        home = self.make_home()
        socat = Socat(home, ours="bike", station="tapped")
        self.addCleanup(socat.kill)
        bike = ScriptedBike(socat.ours, {b"H\r": burst})
        self.addCleanup(bike.close)
        tap, path = self.start_tap(home, 0, socat.station)
        station = self.open_station(path)
        station.send(b"H\r")
        self.assertEqual(station.receive(len(burst)), burst)
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        tap.out.rest()
        dev = [line for line in tap.out.seen if re.fullmatch(STAMP + " - Dev: .*", line)]
        self.assertEqual(len(dev), 1500)
        self.assertTrue(all(line.endswith(r" - Dev: H072\r(5 bytes)") for line in dev), dev[:3])
        # The first reply is the command's, alike in form; each after it one Trevano never gives.
        diff = [line for line in tap.out.seen if re.fullmatch(STAMP + " - Diff: .*", line)]
        self.assertEqual(len(diff), 1499)
        unanswered = r" - Diff: H\r: bike H072\r, Trevano (no reply)"
        self.assertTrue(all(line.endswith(unanswered) for line in diff), diff[:3])
        self.assertEqual(drain(station.fd), b"")

    def test_where_the_bike_answers_otherwise_a_diff_line_says_so(self):
        home = self.make_home()
        socat = Socat(home, ours="bike", station="tapped")
        self.addCleanup(socat.kill)
        bike = ScriptedBike(socat.ours, {
            b"I\r": b"V09.09.09\r",   # another identity
            b"H\r": b"H72\r",         # a reply in another form
            b"W100\r": b"OK\r",       # one that Trevano leaves unanswered
            b"B\r": None,             # one the bike leaves unanswered
            b"D\r": b"n061\r",        # alike in form
        })
        self.addCleanup(bike.close)
        events = os.path.join(home, "events.jsonl")
        tap, path = self.start_tap(home, 0, socat.station, "--events", events)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"I\r", 10), b"V09.09.09\r")
        tap.out.expect(STAMP + re.escape(r" - Diff: I\r: bike V09.09.09\r, Trevano V02.04.03\r"))
        self.assertEqual(station.ask(b"H\r", 4), b"H72\r")
        tap.out.expect(STAMP + re.escape(r" - Diff: H\r: bike H72\r, Trevano H000\r"))
        self.assertEqual(station.ask(b"W100\r", 3), b"OK\r")
        tap.out.expect(STAMP + re.escape(r" - Diff: W100\r: bike OK\r, Trevano (no reply)"))
        station.send(b"B\r")
        self.assertEqual(station.ask(b"D\r", 5), b"n061\r")
        tap.out.expect(STAMP + re.escape(r" - Diff: B\r: bike (no reply), Trevano B025\r"))
        tap.out.expect(STAMP + re.escape(r" - Recv: D\r"))
        tap.out.expect(STAMP + re.escape(r" - Dev: n061\r(5 bytes)"))
        # The last command, left unanswered, is settled as the run ends.
        station.send(b"B\r")
        tap.out.expect(STAMP + re.escape(r" - Recv: B\r"))
        tap.word("quit")
        tap.out.expect(STAMP + re.escape(r" - Diff: B\r: bike (no reply), Trevano B025\r"))
        self.assertEqual(tap.out.rest(), ["串口成功关闭!"])
        self.assertEqual(tap.wait(), 0)
        wait_until(lambda: len(bike.heard) >= 15, "the bike's last command")
        self.assertEqual(bike.heard, b"I\rH\rW100\rB\rD\rB\r")
        # The run is a recording: both sides and the differences, in the log's order.
        with open(events, encoding="utf-8") as file:
            recorded = [json.loads(line) for line in file]
        sides = [(e["type"], e.get("text")) for e in recorded if e["type"] in ("recv", "dev")]
        self.assertEqual(sides, [
            ("recv", "I\\r"), ("dev", "V09.09.09\\r"), ("recv", "H\\r"), ("dev", "H72\\r"),
            ("recv", "W100\\r"), ("dev", "OK\\r"), ("recv", "B\\r"), ("recv", "D\\r"),
            ("dev", "n061\\r"), ("recv", "B\\r")])
        diffs = [(e["command"], e["bike"], e["trevano"]) for e in recorded if e["type"] == "diff"]
        self.assertEqual(diffs, [
            ("I\\r", "V09.09.09\\r", "V02.04.03\\r"), ("H\\r", "H72\\r", "H000\\r"),
            ("W100\\r", "OK\\r", "(no reply)"), ("B\\r", "(no reply)", "B025\\r"),
            ("B\\r", "(no reply)", "B025\\r")])

    def test_the_report_tells_per_letter_how_the_bike_and_trevano_answered(self):
        home = self.make_home()
        tap_report = os.path.join(home, "tap.xml")
        events, _ = self.record_fidelity_run(home, "--report", tap_report)
        heading, letters = fidelity(tap_report)
        self.assertEqual(heading, "Fidelity to the bike (Trevano: the simulator in shadow), per "
                                  "letter; reply times as median, 95th percentile:")
        self.assertEqual({letter: (row["counts"], row["examples"])
                          for letter, row in letters.items()}, {
            "B": ((2, 0, 0, 2), [r"B\r: bike (no reply), Trevano B025\r"] * 2),
            "D": ((2, 2, 2, 0), []),
            "H": ((1, 1, 0, 1), [r"H\r: bike H72\r, Trevano H000\r"]),
            "I": ((1, 1, 0, 1), [r"I\r: bike V09.09.09\r, Trevano V02.04.03\r"]),
            "W": ((1, 1, 0, 1), [r"W100\r: bike OK\r, Trevano (no reply)"]),
        })
        # The bike's late reply is timed from the command on; the simulator answers as it frames
        # a command, and never a command that it leaves unanswered.
        self.assertGreaterEqual(letters["D"]["bike"][0], 299)
        self.assertLess(letters["D"]["bike"][1], 5000)
        self.assertIsNone(letters["B"]["bike"])
        self.assertIsNone(letters["W"]["trevano"])
        for letter in "BDHI":
            self.assertLess(letters[letter]["trevano"][1], 100, letter)

        # Replayed, the recording is the bike: past its two D the replay gives one it never
        # did, and a command it never saw gets nothing from either.
        replay_report = os.path.join(home, "replay.xml")
        replay, station = self.start_replay(home, events, "--report", replay_report)
        self.talk(replay, station, FIDELITY_SCRIPT + [b"D\r"])
        station.send(b"O\r")
        replay.out.expect(STAMP + re.escape(r" - Diff: O\r: not in the recording"))
        replay.word("quit")
        self.assertEqual(replay.wait(), 0)
        heading, letters = fidelity(replay_report)
        self.assertEqual(heading, "Fidelity to the recorded bike (Trevano: the replay), per "
                                  "letter; reply times as median, 95th percentile:")
        self.assertEqual({letter: (row["counts"], row["examples"])
                          for letter, row in letters.items()}, {
            "B": ((2, 0, 0, 0), []),
            "D": ((3, 2, 2, 1), [r"D\r: bike (no reply), Trevano n061\r"]),
            "H": ((1, 1, 1, 0), []),
            "I": ((1, 1, 1, 0), []),
            "O": ((1, 0, 0, 0), []),
            "W": ((1, 1, 1, 0), []),
        })
        self.assertEqual((letters["B"]["bike"], letters["B"]["trevano"]), (None, None))
        self.assertGreaterEqual(letters["D"]["bike"][0], 299)
        self.assertGreaterEqual(letters["D"]["trevano"][0], letters["D"]["bike"][0])

    def test_a_replay_gives_the_recorded_bytes_each_as_long_after_its_command(self):
        home = self.make_home()
        events, recorded = self.record_fidelity_run(home)
        with open(events, encoding="utf-8") as file:
            sides = [(e["type"], e["ms"]) for e in map(json.loads, file)
                     if e["type"] in ("recv", "dev")]
        # The recorded delay of each reply: from its command's "recv" to its "dev".
        delays = [dev_ms - recv_ms for (kind, recv_ms), (next_kind, dev_ms) in zip(sides, sides[1:])
                  if kind == "recv" and next_kind == "dev"]
        self.assertEqual(len(delays), len(recorded))

        replay, station = self.start_replay(home, events)
        replayed = self.talk(replay, station, FIDELITY_SCRIPT)
        replay.word("quit")
        self.assertEqual(replay.wait(), 0)
        self.assertEqual([(c, r) for c, r, _ in replayed], [(c, r) for c, r, _ in recorded])
        for (command, _, seconds), delay in zip(replayed, delays):
            with self.subTest(command=command, recorded_ms=delay):
                # Never earlier than recorded, and not seconds later.
                self.assertGreaterEqual(seconds * 1000, delay - 50)
                self.assertLess(seconds * 1000, delay + 2000)
        self.assertEqual([d >= 300 for d in delays],
                         [command == b"D\r" for command, _, _ in recorded])

    def test_a_reply_that_waits_for_its_end_is_recorded_at_its_last_byte(self):
        # In the P3 dialect a CR may still get its LF, so a reply ending with CR alone is logged
        # once the bike has been quiet a while; its recorded time is still that of its end, which
        # the tap sees before the station does, and the station's command after the tap does.
        home = self.make_home()
        _, tap, station, events = self.start_recorded_tap(home, 2)
        sent = time.monotonic()
        self.assertEqual(station.ask(b"I\r", 12), b"0900P03V243\r")
        station_ms = (time.monotonic() - sent) * 1000
        tap.out.expect(STAMP + re.escape(r" - Dev: 0900P03V243\r(12 bytes)"))
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        with open(events, encoding="utf-8") as file:
            ms = {e["type"]: e["ms"] for e in map(json.loads, file) if e["type"] in ("recv", "dev")}
        # Both are whole milliseconds since the start: their difference may gain one.
        self.assertLessEqual(ms["dev"] - ms["recv"], station_ms + 1)

    def test_status_names_the_mode_and_shows_the_simulators_values_as_the_shadows(self):
        home = self.make_home()
        bike, socat = self.start_bike(home, 0)
        tap, path = self.start_tap(home, 0, socat.station)
        station = self.open_station(path)
        station.send(b"W100\r")
        tap.out.expect(STAMP + re.escape(r" - Recv: W100\r"))
        tap.word("status")
        status = json.loads(tap.err.expect(r"trevano: (\{.*\})").group(1))
        self.assertEqual(status["mode"], "tap")
        self.assertEqual(status["shadow"]["setLoad"], 100)
        for key in ("heartRate", "cadence", "systolic", "mounted", "rider", "pinned"):
            self.assertIn(key, status["shadow"])
            self.assertNotIn(key, status)
        self.assertEqual(status["port"], {"path": path, "open": True})
        self.assertFalse(status["faults"]["mute"])
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)

        recording = os.path.join(home, "recording.jsonl")
        with open(recording, "w", encoding="utf-8") as file:
            file.write('{"type":"run","ms":0}\n{"type":"dev","ms":1,"text":"V02.04.03\\\\r"}\n')
        replay, _ = self.start_replay(home, recording)
        replay.word("status")
        status = json.loads(replay.err.expect(r"trevano: (\{.*\})").group(1))
        self.assertEqual((status["mode"], status["shadow"]["heartRate"]), ("replay", 0))
        self.assertNotIn("heartRate", status)
        replay.word("quit")
        self.assertEqual(replay.wait(), 0)

    def test_faults_reach_the_station_and_never_the_bike(self):
        home = self.make_home()
        bike, socat = self.start_bike(home, 0)
        tap, path = self.start_tap(home, 0, socat.station, "--seed", "3")
        station = self.open_station(path)

        tap.word("corrupt 100")
        tap.out.expect(STAMP + " - Ctrl: corrupt 100")
        station.send(b"I\r")
        self.assertNotEqual(station.receive(10), b"V02.04.03\r")
        bike.out.expect(STAMP + re.escape(r" - Send: V02.04.03\r(10 bytes)"))
        tap.out.expect(STAMP + re.escape(r" - Dev: V02.04.03\r(10 bytes)"))
        tap.out.expect(STAMP + re.escape(" - Fault: reply corrupted to ") + ".*")

        tap.word("faults off")
        tap.word("noise 20")
        tap.out.expect(STAMP + re.escape(" - Fault: noise sent (20 of 20 bytes)"))
        self.assertEqual(len(station.receive(20)), 20)
        tap.word("mute on")
        tap.out.expect(STAMP + " - Ctrl: mute on")
        station.send(b"H\r")
        tap.out.expect(STAMP + re.escape(r" - Dev: H") + r"\d{3}\\r\(5 bytes\)")
        tap.out.expect(STAMP + re.escape(" - Fault: muted, reply not sent"))
        tap.word("mute off")
        tap.out.expect(STAMP + " - Ctrl: mute off")
        # The first bytes after the muted reply are the next reply's: the muted one never came.
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")

        # The bike heard the station's commands and nothing else: no noise, no reply.
        bike.word("quit")
        self.assertEqual(bike.wait(), 0)
        bike.out.rest()
        heard = [line[8:] for line in bike.out.seen if re.fullmatch(STAMP + " - Recv: .*", line)]
        self.assertEqual(heard, [r" - Recv: I\r", r" - Recv: H\r", r" - Recv: B\r"])

    def test_the_riders_values_come_from_the_bike(self):
        home = self.make_home()
        bike, socat = self.start_bike(home, 0)
        tap, path = self.start_tap(home, 0, socat.station)
        for command in ("hr 150", "bp 200/100", "mount", "measure", "rider physio"):
            tap.word(command)
            tap.err.expect(re.escape("trevano: values come from the bike"))
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        tap.out.rest()
        self.assertEqual([line[8:] for line in tap.out.seen if " - Ctrl: " in line],
                         [" - Ctrl: quit"])

    def test_a_recording_replayed_gives_the_station_the_same_bytes(self):
        script = [b"I\r", b"W100\r", b"B\r", b"H\r", b"D\r", b"H\r"]
        home = self.make_home()
        bike, socat = self.start_bike(home, 0)
        events = os.path.join(home, "events.jsonl")
        tap, path = self.start_tap(home, 0, socat.station, "--events", events)
        station = self.open_station(path)
        recorded = []
        for command in script:
            station.send(command)
            if command == b"W100\r":
                tap.out.expect(STAMP + re.escape(r" - Recv: W100\r"))
                continue
            sent = bike.out.expect(STAMP + r" - Send: .*\((\d+) bytes\)")
            recorded.append(station.receive(int(sent.group(1))))
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)

        replay = self.start("--headless", "--virtual", path, "--replay", events, *NO_TICK,
                            home=home)
        self.assertEqual(replay.out.next(), path)
        station = self.open_station(path)
        replayed = []
        for command, reply in zip([c for c in script if c != b"W100\r"], recorded):
            if command == b"B\r":
                station.send(b"W100\r")
            replayed.append(station.ask(command, len(reply)))
            replay.out.expect(STAMP + " - Send: " + re.escape(escaped(reply)) +
                              rf"\({len(reply)} bytes\)")
        self.assertEqual(replayed, recorded)
        # Past the recorded occurrences the last answer comes again; an unknown command gets
        # none, and a Diff line.
        self.assertEqual(station.ask(b"H\r", len(recorded[-1])), recorded[-1])
        station.send(b"O\r")
        replay.out.expect(STAMP + re.escape(r" - Diff: O\r: not in the recording"))
        self.assertEqual(station.ask(b"I\r", len(recorded[0])), recorded[0])
        replay.word("quit")
        self.assertEqual(replay.wait(), 0)

    def test_a_file_that_is_not_a_recording_is_refused(self):
        run = '{"type":"run","ms":0}\n'
        cases = [
            ("", ": not a recording: it is empty"),
            ('{"type":"recv","ms":1,"text":"H\\\\r"}\n', ":1: not a recording: its first line is no run event"),
            (run + "hello\n", ":2: not a JSON object"),
            (run + '{"ms":3}\n', ":2: an event without a type"),
            (run + '{"type":"recv","ms":1}\n', ":2: a recv event without its text and ms"),
            (run + '{"type":"recv","ms":1,"text":"H\\\\r"}\n{"type":"dev","ms":2,"text":"\\\\q"}\n',
             ":3: a dev text that is not escaped as in the log"),
        ]
        for content, reason in cases:
            with self.subTest(reason=reason):
                home = self.make_home()
                recording = os.path.join(home, "events.jsonl")
                with open(recording, "w", encoding="utf-8") as file:
                    file.write(content)
                path = os.path.join(home, "station")
                program = self.start("--headless", "--virtual", path, "--replay", recording,
                                     home=home)
                self.assertEqual(program.wait(), 2)
                self.assertEqual(program.out.rest(), [])
                self.assertEqual(program.err.rest(), [recording + reason])
                self.assertFalse(os.path.lexists(path))

    def test_a_vanished_bike_ends_the_run_as_a_vanished_device_does(self):
        home = self.make_home()
        socat, tap, station, events = self.start_recorded_tap(home, 0)
        path = os.path.join(home, "station")
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        tap.out.expect(STAMP + re.escape(r" - Dev: V02.04.03\r(10 bytes)"))
        socat.kill()
        tap.out.expect(re.escape(LOST))
        self.assertEqual(tap.wait(), 1)
        self.assertEqual(tap.err.rest(), [f"trevano: the device {socat.station} went away"])
        self.assertFalse(os.path.lexists(path))
        # The bike's loss is a port event of its side; the station's port events stay as they are.
        with open(events, encoding="utf-8") as file:
            ports = [(e["state"], e.get("side")) for e in map(json.loads, file)
                     if e["type"] == "port"]
        self.assertEqual(ports, [("opened", None), ("lost", "bike"), ("closed", None)])

    def test_a_station_that_hangs_up_leaves_the_bike_open(self):
        home = self.make_home()
        bike, socat = self.start_bike(home, 0)
        tap, path = self.start_tap(home, 0, socat.station)
        for _ in range(3):
            station = self.open_station(path)
            self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
            station.close()
        # The hang-up of the control language drops the station's side only.
        station = self.open_station(path)
        tap.word("hangup 1")
        ready, _, _ = select.select([station.fd], [], [], TIMEOUT)
        self.assertEqual(ready, [station.fd])
        station.close()
        deadline = time.monotonic() + TIMEOUT
        while True:
            tap.word("status")
            status = tap.err.expect(r"trevano: (\{.*\})")
            if json.loads(status.group(1))["port"]["open"]:
                break
            self.assertLess(time.monotonic(), deadline, "the port never came back")
            time.sleep(0.05)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
        self.assertIsNone(bike.proc.poll())
        self.assertIsNone(tap.proc.poll())

    def test_a_station_that_ends_its_commands_with_cr_lf_is_compared_command_by_command(self):
        # The LFs are no command of the station's: the bike's reply to each B is the B's.
        home = self.make_home()
        report = os.path.join(home, "tap.xml")
        _, socat = self.start_bike(home, 0)
        tap, path = self.start_tap(home, 0, socat.station, "--report", report)
        station = self.open_station(path)
        for _ in range(4):
            self.assertEqual(station.ask(b"B\r\n", 5), b"B000\r")
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        lines = tap.out.rest()
        self.assertEqual([line for line in tap.out.seen if " - Diff: " in line], [])
        self.assertIn("串口成功关闭!", lines)
        _, letters = fidelity(report)
        self.assertEqual({letter: row["counts"] for letter, row in letters.items()},
                         {"B": (4, 4, 4, 0)})

    def test_a_p3_load_behind_a_tap_has_the_value_of_its_load_line(self):
        home = self.make_home()
        _, tap, station, events = self.start_recorded_tap(home, 2)
        self.assertEqual(station.ask(b"X\r120\r", 5), b"120\r\n")
        tap.out.expect(STAMP + re.escape(r" - Dev: 120\r\n(5 bytes)"))
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        with open(events, encoding="utf-8") as file:
            recv = [e for e in map(json.loads, file) if e["type"] == "recv"]
        self.assertEqual([(e["text"], e["argument"]) for e in recv], [("X\\r", 120)])

    def test_what_the_bike_says_unasked_is_logged_as_read_and_differs_from_nothing(self):
        home = self.make_home()
        socat = Socat(home, ours="bike", station="tapped")
        self.addCleanup(socat.kill)
        bike = os.open(socat.ours, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, bike)
        tty.setraw(bike)
        events = os.path.join(home, "events.jsonl")
        tap, path = self.start_tap(home, 0, socat.station, "--events", events)
        station = self.open_station(path)
        count = 4096
        os.write(bike, b"\r" * count)
        self.assertEqual(station.receive(count), b"\r" * count)
        told = 0
        while told < count:
            told += int(tap.out.expect(STAMP + r" - Dev: (?:\\r)+\((\d+) bytes\)").group(1))
        self.assertEqual(told, count)
        # Once the station has asked, the bike's bytes are its replies again.
        station.send(b"B\r")
        tap.out.expect(STAMP + re.escape(r" - Recv: B\r"))
        os.write(bike, b"B007\r")
        self.assertEqual(station.receive(5), b"B007\r")
        tap.out.expect(STAMP + re.escape(r" - Dev: B007\r(5 bytes)"))
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        tap.out.rest()
        dev = [line for line in tap.out.seen if " - Dev: " in line]
        self.assertLess(len(dev), count // 16, "one line per read, not per CR")
        self.assertEqual([line for line in tap.out.seen if " - Diff: " in line], [])
        with open(events, encoding="utf-8") as file:
            recorded = [json.loads(line) for line in file]
        self.assertEqual(sum(e["bytes"] for e in recorded if e["type"] == "dev"), count + 5)
        self.assertEqual([e for e in recorded if e["type"] == "diff"], [])

    def test_a_command_the_recording_lacks_is_said_after_its_own_line(self):
        home = self.make_home()
        recording = os.path.join(home, "recording.jsonl")
        with open(recording, "w", encoding="utf-8") as file:
            file.write('{"type":"run","ms":0}\n'
                       '{"type":"recv","ms":1,"text":"B\\\\r","letter":"B","argument":null}\n'
                       '{"type":"dev","ms":2,"text":"B000\\\\r","bytes":5}\n')
        replay, station = self.start_replay(home, recording)
        station.send(b"D\r")
        replay.out.expect(STAMP + re.escape(r" - Diff: D\r: not in the recording"))
        replay.word("quit")
        self.assertEqual(replay.wait(), 0)
        replay.out.rest()
        kinds = [re.match(STAMP + r" - (\w+): ", line) for line in replay.out.seen]
        self.assertEqual([match.group(1) for match in kinds if match], ["Recv", "Diff", "Ctrl"])

    def test_a_bike_that_cannot_be_opened_ends_the_start(self):
        home = self.make_home()
        missing = os.path.join(home, "no-bike")
        path = os.path.join(home, "station")
        tap = self.start("--headless", "--virtual", path, "--tap", missing, home=home)
        self.assertEqual(tap.wait(), 1)
        self.assertEqual(tap.out.rest(), [])
        err = tap.err.rest()
        self.assertTrue(err and err[0].startswith(f"trevano: cannot open {missing}: "), err)
        self.assertFalse(os.path.lexists(path))

    def test_the_window_refuses_the_tap(self):
        tap = self.start("--tap", "/dev/null", QT_QPA_PLATFORM="offscreen")
        self.assertEqual(tap.wait(), 2)
        self.assertIn("--tap needs --headless", tap.err.next())


if __name__ == "__main__":
    main()
