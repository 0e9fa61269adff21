"""The event stream of the real binary: one JSON object per line that mirrors the log's "Recv",
"Send" and "Ctrl" lines in their order, with wall-clock, monotonic and simulated time."""

import json
import os
import re
import resource
import signal

from faults_support import wait_until
from station import STAMP, TrevanoTestCase, escaped, main
from test_control import Client

WINDOW = {"QT_QPA_PLATFORM": "offscreen"}
TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"
LOGGED = re.compile(STAMP + r" - (Recv|Send|Ctrl): (.*)")


def read_events(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def of_type(path, kind):
    """The events of `kind` so far; a line still being written is not one yet."""
    with open(path, encoding="utf-8") as file:
        return [event for event in (json.loads(line) for line in file if line.endswith("\n"))
                if event["type"] == kind]


def port_states(path):
    return [event["state"] for event in of_type(path, "port")]


def logged_events(lines):
    """The (type, text) of each log line that stands for an event, in order."""
    found = []
    for line in lines:
        match = LOGGED.fullmatch(line)
        if not match:
            continue
        kind, text = match.groups()
        if kind == "Send":
            text = text[:text.rindex("(")]
        found.append((kind.lower(), text))
    return found


def event_text(event):
    return event["command"] if event["type"] == "ctrl" else event["text"]


class Events(TrevanoTestCase):
    def test_every_recv_send_and_ctrl_line_has_its_event_in_order(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--seed", "7", "--tick-ms", "20",
                             "--events", events_path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        program.word("pause")
        program.out.expect(STAMP + r" - Ctrl: pause")
        # Each round: the clock moves 3 ticks, then the station asks; the steps are awaited, so
        # each round's commands come at a known tick.
        rounds = [b"W120\r", b"H\r", b"W000\r", b"\x01\x80junk\r"]
        for command in rounds:
            program.word("step 3")
            program.out.expect(STAMP + r" - Ctrl: step 3")
            station.send(command)
            if command == b"H\r":
                station.receive(5)
            program.out.expect(STAMP + r" - Recv: .*")
        program.word("hr 150")
        program.out.expect(STAMP + r" - Ctrl: hr 150")
        station.send(b"H\r")
        self.assertEqual(station.receive(5), b"H150\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        program.out.rest()
        lines = program.out.seen

        events = read_events(events_path)
        run = events[0]
        self.assertEqual(run["type"], "run")
        self.assertEqual((run["model"], run["seed"], run["tick_ms"], run["rider"]),
                         ("Ergoline2.4K P10", 7, 20, "uniform"))
        self.assertTrue(run["version"].startswith("Trevano "))
        for earlier, event in zip(events, events[1:]):
            self.assertRegex(event["time"], TIME)
            self.assertGreaterEqual(event["ms"], earlier["ms"], event)
            self.assertGreaterEqual(event["tick"], earlier["tick"], event)
        mirrored = [(e["type"], event_text(e)) for e in events
                    if e["type"] in ("recv", "send", "ctrl")]
        self.assertEqual(mirrored, logged_events(lines))
        self.assertEqual([e["state"] for e in events if e["type"] == "port"],
                         ["opened", "closed"])

        recv = [e for e in events if e["type"] == "recv"]
        self.assertEqual([(e["letter"], e["argument"]) for e in recv],
                         [("W", 120), ("H", None), ("W", 0), ("\\x01", None), ("H", None)])
        self.assertEqual([b["tick"] - a["tick"] for a, b in zip(recv, recv[1:4])], [3, 3, 3])
        self.assertEqual(recv[3]["text"], "\\x01\\x80junk\\r")
        last_send = [e for e in events if e["type"] == "send"][-1]
        self.assertEqual((last_send["text"], last_send["bytes"]), ("H150\\r", 5))

    def test_a_hang_up_shows_as_the_port_going_and_coming_back(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--events", events_path,
                             home=home)
        self.assertEqual(program.out.next(), path)
        program.word("hangup 1")
        program.out.expect(STAMP + r" - Ctrl: hangup 1")
        wait_until(lambda: "back" in port_states(events_path), "the port back")
        station = self.open_station(path)
        station.send(b"H\r")
        station.receive(5)
        program.out.expect(STAMP + r" - Send: .*")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(port_states(events_path), ["opened", "hung up", "back", "closed"])

    def test_a_station_opening_closing_and_reopening_the_port_shows_in_order(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--events", events_path,
                             home=home)
        self.assertEqual(program.out.next(), path)

        def station_states():
            return [event["state"] for event in of_type(events_path, "station")]

        for round in range(2):
            station = self.open_station(path)
            self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
            station.close()
            wait_until(lambda: station_states() == ["opened", "closed"] * (round + 1),
                       f"the station's close of round {round}")
        program.word("hangup 1")
        program.out.expect(STAMP + r" - Ctrl: hangup 1")
        wait_until(lambda: "back" in port_states(events_path), "the port back")
        station = self.open_station(path)
        station.ask(b"H\r", 5)
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        program.out.rest()

        seen = [(e["type"], e.get("state", e.get("text"))) for e in read_events(events_path)
                if e["type"] in ("port", "station", "recv")]
        opened, closed, asked = ("station", "opened"), ("station", "closed"), ("recv", "H\\r")
        self.assertEqual(seen, [("port", "opened"), opened, asked, closed, opened, asked, closed,
                                ("port", "hung up"), ("port", "back"), opened, asked,
                                ("port", "closed")])

    def test_each_fault_is_an_event_and_marks_the_reply_with_what_went_on_the_line(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--seed", "3", "--events",
                             events_path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)

        def wire_of(data):
            return escaped(bytes(byte for byte in data if byte))

        # command, bytes the station gets for "H\r", the reply's fault, its wire (None: no
        # reply asked; "got": the text of what the station got), the kinds of the fault events.
        cases = [
            ("mute on", 0, "mute", "", ["mute"]),
            ("drop 100", 0, "drop", "", ["drop"]),
            ("corrupt 100", 5, "corrupt", "got", ["corrupt"]),
            ("delay 50", 5, "delay", None, ["delay", "delay"]),
            ("noise 3", 3, None, None, ["noise"]),
        ]
        got = {}
        for command, length, fault, _, _ in cases:
            program.word(command)
            program.out.expect(STAMP + " - Ctrl: " + command)
            if fault:
                station.send(b"H\r")
                program.out.expect(STAMP + r" - Send: H\d{3}\\r\(\d bytes\)")
            got[command] = station.receive(length) if length else b""
            if command.startswith("delay"):
                program.out.expect(STAMP + r" - Fault: held reply sent .*")
            program.word("faults off")
            program.out.expect(STAMP + " - Ctrl: faults off")
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        program.word("quit")
        self.assertEqual(program.wait(), 0)

        events = read_events(events_path)
        faults_in_log = [line.split(" - Fault: ", 1)[1] for line in program.out.seen
                         if " - Fault: " in line]
        self.assertEqual([e["text"] for e in events if e["type"] == "fault"], faults_in_log)
        for command, _, fault, wire, kinds in cases:
            with self.subTest(command=command):
                start = next(i for i, e in enumerate(events) if e.get("command") == command)
                end = next(i for i, e in enumerate(events) if i > start and e["type"] == "ctrl")
                during = events[start + 1:end]
                self.assertEqual([e["fault"] for e in during if e["type"] == "fault"], kinds)
                sends = [e for e in during if e["type"] == "send"]
                if not fault:
                    self.assertEqual(sends, [])
                    self.assertEqual(during[-1]["bytes"], 3)
                    continue
                self.assertEqual(len(sends), 1)
                self.assertEqual(sends[0]["fault"], fault)
                expected = wire_of(got[command]) if wire == "got" else wire
                self.assertEqual(sends[0]["wire"], expected)
                if fault == "delay":
                    self.assertEqual(during[-1]["wire"], wire_of(got[command]))
                    self.assertEqual(during[-1]["wire"], sends[0]["text"])
        plain = [e for e in events if e["type"] == "send"][-1]
        self.assertNotIn("fault", plain)
        self.assertNotIn("wire", plain)

    def test_an_argument_is_the_number_the_dialect_reads(self):
        # What the load becomes is what the event says, however the number is written.
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--events", events_path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        loads = [(b"W 50\r", 50), (b"W-5\r", -5), (b"W+7\r", 7), (b"A 0030\r", 30)]
        for command, _ in loads:
            station.send(command)
            program.out.expect(STAMP + r" - Recv: " + re.escape(escaped(command)))
        program.word("status")
        status = json.loads(program.err.expect(r"trevano: (\{.*\})").group(1))
        self.assertEqual(status["setLoad"], 7)
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        recv = [e for e in read_events(events_path) if e["type"] == "recv"]
        self.assertEqual([(e["letter"], e["argument"]) for e in recv],
                         [(command[:1].decode(), value) for command, value in loads])

    def test_a_p3_load_takes_its_argument_from_the_load_line_behind_it(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--model", "2", "--events",
                             events_path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"X\r150\r", 5), b"150\r\n")
        program.out.expect(STAMP + r" - Send: 150\\r\\n\(5 bytes\)")
        # The load line comes later: the first "Recv" of the X has no value yet.
        station.send(b"X\r")
        program.out.expect(STAMP + r" - Recv: X\\r")
        self.assertEqual(station.ask(b"075\r", 5), b"075\r\n")
        program.word("quit")
        self.assertEqual(program.wait(), 0)

        events = [e for e in read_events(events_path) if e["type"] in ("recv", "send")]
        self.assertEqual([(e["type"], e["text"], e.get("argument")) for e in events],
                         [("recv", "X\\r", 150), ("send", "150\\r\\n", None),
                          ("recv", "X\\r", None), ("recv", "X\\r", 75),
                          ("send", "075\\r\\n", None)])

    def test_a_measurement_that_ends_is_an_event_with_the_values_the_station_reads(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        events_path = os.path.join(home, "events.jsonl")
        program = self.start("--headless", "--virtual", path, "--tick-ms", "5", "--events",
                             events_path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        program.word("measure")
        wait_until(lambda: of_type(events_path, "measurement"), "the measurement's end")
        measured = of_type(events_path, "measurement")
        self.assertEqual(len(measured), 1)
        systolic = int(station.ask(b"O\r", 5)[1:4])
        diastolic = int(station.ask(b"U\r", 5)[1:4])
        self.assertEqual((measured[0]["systolic"], measured[0]["diastolic"]),
                         (systolic, diastolic))
        self.assertGreater(measured[0]["tick"], 0)
        program.word("quit")
        self.assertEqual(program.wait(), 0)

    def test_the_control_socket_streams_the_same_events_to_a_client_until_it_goes(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        control = os.path.join(home, "control")
        program = self.start("--headless", "--virtual", path, "--control", control,
                             "--tick-ms", "60000", home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        followers = [Client(control), Client(control)]
        for follower in followers:
            self.addCleanup(follower.close)
            self.assertEqual(follower.send("events"), "ok")
        # What a follower sends is not run, and the stream goes on.
        followers[0].sock.sendall(b"hr 90\n")
        steering = Client(control)
        self.addCleanup(steering.close)
        station.ask(b"H\r", 5)
        self.assertEqual(steering.send("hr 150"), "ok")
        self.assertEqual(station.ask(b"H\r", 5), b"H150\r")
        expected = [("recv", "H"), ("send", "H"), ("ctrl", "hr 150"), ("recv", "H"),
                    ("send", "H150\\r")]
        for follower in followers:
            got = [json.loads(follower.reply()) for _ in expected]
            self.assertEqual([(e["type"], event_text(e)[:len(text)]) for e, (_, text)
                              in zip(got, expected)], expected)
        followers[0].close()
        self.assertEqual(station.ask(b"H\r", 5), b"H150\r")
        self.assertEqual(json.loads(followers[1].reply())["type"], "recv")
        program.word("quit")
        self.assertEqual(program.wait(), 0)

    def test_a_path_that_cannot_be_written_is_refused_before_the_port_opens(self):
        home = self.make_home()
        link = os.path.join(home, "station")
        folder = os.path.join(home, "folder")
        os.mkdir(folder)
        os.symlink(os.path.join(home, "elsewhere"), os.path.join(home, "planted"))
        cases = [
            (folder, "Is a directory"),
            (os.path.join(home, "missing", "events.jsonl"), "No such file or directory"),
            (os.path.join(home, "planted"), "Too many levels of symbolic links"),
        ]
        for mode, args, env in (("headless", ("--headless", "--virtual", link), {}),
                                ("window", (), WINDOW)):
            for events_path, reason in cases:
                with self.subTest(mode=mode, path=events_path):
                    program = self.start(*args, "--events", events_path, home=home, **env)
                    self.assertEqual(program.wait(), 1)
                    self.assertEqual(program.err.rest(),
                                     [f"trevano: cannot write the events: {events_path}: {reason}"])
                    self.assertEqual(program.out.rest(), [])
                    self.assertFalse(os.path.lexists(link))
                    self.assertFalse(os.path.lexists(os.path.join(home, "elsewhere")))

    def test_events_the_file_cannot_take_are_said_at_the_end_and_the_run_fails(self):
        home = self.make_home()
        link = os.path.join(home, "station")
        events = os.path.join(home, "events.jsonl")
        limit = 4096

        def small_files():
            # As a full disk would: writes past the limit fail (EFBIG, with SIGXFSZ ignored).
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        program = self.start("--headless", "--virtual", link, "--events", events,
                             "--tick-ms", "600000", home=home, before=small_files)
        self.assertEqual(program.out.next(), link)
        station = self.open_station(link)
        # Far more events than the limit holds: each query is a recv and a send event.
        for _ in range(200):
            self.assertEqual(len(station.ask(b"B\r", 5)), 5)
        program.word("quit")
        self.assertEqual(program.wait(), 1)
        [said] = program.err.rest()
        self.assertRegex(said, "^" + re.escape(f"trevano: cannot write the events: {events}: "
                                               "File too large (") + r"\d+ events lost\)$")
        lost = int(re.search(r"\((\d+) events", said).group(1))
        with open(events, "rb") as file:
            content = file.read()
        # Cut back to its last whole line: what was written can still be read, every line of it.
        self.assertTrue(content.endswith(b"\n"))
        self.assertLessEqual(len(content), limit)
        whole = [json.loads(line) for line in content.splitlines()]
        # Every event but the run line is one of the queries' or of the run's start and end.
        self.assertGreaterEqual(len(whole) + lost, 1 + 2 * 200)


if __name__ == "__main__":
    main()
