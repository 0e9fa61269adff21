"""The station's line as the real bike's: its speed and stop bits seen on the virtual port, held
against the model's, and replies at the wire's pace; a station sets its speed as any program
does, with termios on its side of the line."""

import json
import os
import re
import select
import statistics
import termios
import time

from station import STAMP, TIMEOUT, Station, TrevanoTestCase, main
from test_control import Client

NO_TICK = ("--tick-ms", "600000")
SPEEDS = {2400: termios.B2400, 4800: termios.B4800, 9600: termios.B9600}


def set_line(station, baud, two_stop_bits=False):
    attrs = termios.tcgetattr(station.fd)
    attrs[4] = attrs[5] = SPEEDS[baud]
    attrs[2] = attrs[2] | termios.CSTOPB if two_stop_bits else attrs[2] & ~termios.CSTOPB
    termios.tcsetattr(station.fd, termios.TCSANOW, attrs)


class Line(TrevanoTestCase):
    def start_line(self, *args, model="Ergoline2.4K P10"):
        home = self.make_home()
        path = os.path.join(home, "station")
        control = os.path.join(home, "control")
        program = self.start("--headless", "--virtual", path, "--control", control, *NO_TICK,
                             *args, home=home)
        self.assertEqual(program.out.next(), path)
        program.out.expect(re.escape(f"串口已经打开({model},COM") + r"\d+\)!")
        client = Client(control)
        self.addCleanup(client.close)
        return program, path, client, home

    def assertSilent(self, station, seconds=0.3):
        ready, _, _ = select.select([station.fd], [], [], seconds)
        self.assertEqual(ready, [], "the station got bytes it should not have")

    def test_check_names_both_settings_each_time_the_station_changes_them(self):
        home = self.make_home()
        events = os.path.join(home, "events.jsonl")
        program, path, client, _ = self.start_line("--line", "check", "--events", events)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"H\r", 5), b"H000\r")
        steps = [
            (9600, False, "the station's line is 9600 8N1, the ergometer's 2400 8N1"),
            (2400, True, "the station's line is 2400 8N2, the ergometer's 2400 8N1"),
            (2400, False, "the station's line matches the ergometer's 2400 8N1"),
        ]
        for baud, two_stop_bits, told in steps:
            set_line(station, baud, two_stop_bits)
            self.assertEqual(station.ask(b"H\r", 5), b"H000\r", "check still answers")
            program.out.expect(STAMP + re.escape(" - Line: " + told))
            self.assertLog(program, "Send", "H000\\r(5 bytes)")
        self.assertEqual(client.send("quit"), "ok")
        self.assertEqual(program.wait(), 0)
        with open(events, encoding="utf-8") as file:
            lines = [json.loads(line) for line in file]
        self.assertEqual([(e["station"], e["ergometer"]) for e in lines if e["type"] == "line"],
                         [("9600 8N1", "2400 8N1"), ("2400 8N2", "2400 8N1"),
                          ("2400 8N1", "2400 8N1")])

    def test_strict_answers_a_model_1_station_at_4800_and_not_at_2400(self):
        program, path, client, _ = self.start_line("--model", "1", "--line", "strict",
                                                   model="Ergosana4.8K P10")
        station = self.open_station(path)
        set_line(station, 2400)
        station.send(b"I\r")
        program.out.expect(STAMP + re.escape(
            " - Line: the station's line is 2400 8N1, the ergometer's 4800 8N1"))
        self.assertLog(program, "Recv", "I\\r")
        program.out.expect(STAMP + re.escape(" - Line: 2 bytes at 2400 8N1 not understood"))
        self.assertSilent(station)
        set_line(station, 4800)
        self.assertEqual(station.ask(b"I\r", 12), b"0900P10V243\r")
        program.out.expect(STAMP + re.escape(
            " - Line: the station's line matches the ergometer's 4800 8N1"))
        self.assertLog(program, "Recv", "I\\r")
        self.assertLog(program, "Send", "0900P10V243\\r(12 bytes)")

    def test_expect_line_matches_fails_a_station_at_9600_with_exit_3(self):
        for baud, status in [(9600, 3), (2400, 0)]:
            with self.subTest(baud=baud):
                program, path, client, _ = self.start_line()
                self.assertEqual(client.send("expect line matches"), "ok")
                station = self.open_station(path)
                set_line(station, baud)
                self.assertEqual(station.ask(b"H\r", 5), b"H000\r", "off answers at any speed")
                if status == 3:
                    program.out.expect(STAMP + re.escape(
                        " - Expect: line matches FAILED: the station sent bytes at 9600 8N1, "
                        "the ergometer's line is 2400 8N1, at tick 0, ") + r"\d+\.\d{3} s wall time after "
                        r"it was set")
                self.assertEqual(client.send("quit"), "ok")
                if status == 0:
                    program.out.expect(STAMP + re.escape(" - Expect: line matches passed"))
                self.assertEqual(program.wait(), status)
                station.close()

    def test_status_follows_the_station_opening_closing_and_its_speed(self):
        program, path, client, _ = self.start_line()

        def station_when(condition):
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                state = client.status()["station"]
                if condition(state):
                    return state
                time.sleep(0.01)
            raise AssertionError(f"status never showed it: {state}")

        self.assertEqual(client.status()["station"], {"open": False, "line": None})
        station = Station(path)
        station_when(lambda s: s == {"open": True, "line": "2400 8N1"})
        set_line(station, 9600, True)
        self.assertEqual(station.ask(b"H\r", 5), b"H000\r")
        self.assertEqual(client.status()["station"], {"open": True, "line": "9600 8N2"})
        station.close()
        station_when(lambda s: s == {"open": False, "line": "9600 8N2"})
        station = self.open_station(path)
        station_when(lambda s: s == {"open": True, "line": "2400 8N1"})

    def test_check_strict_and_expect_line_matches_are_refused_on_a_device(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        device = os.ttyname(slave)
        for mode in ["check", "strict"]:
            with self.subTest(mode=mode):
                program = self.start("--headless", "--device", device, "--line", mode)
                self.assertEqual(program.wait(), 2)
                program.err.expect(re.escape(
                    f"trevano: --line {mode} needs a virtual port: a device does not show the "
                    "station's line settings") + ".*")
        program = self.start("--headless", "--device", device, *NO_TICK)
        program.out.expect(re.escape("串口已经打开(Ergoline2.4K P10,COM") + r"\d+\)!")
        for command in ["line check", "line strict", "expect line matches"]:
            program.word(command)
            program.err.expect(re.escape(
                "trevano: a device port does not show the station's line settings"))
        program.word("line off")
        program.err.expect(re.escape("trevano: the station's line is not checked"))

    def test_paced_round_trips_take_the_wire_time(self):
        for model, baud, name in [("0", 2400, "Ergoline2.4K P10"), ("1", 4800, "Ergosana4.8K P10")]:
            with self.subTest(baud=baud):
                program, path, client, _ = self.start_line("--model", model, "--pace", model=name)
                station = self.open_station(path)
                set_line(station, baud)
                wire = 7 * 10 / baud  # "B\r" and its 5-byte reply at 10 bits a byte
                times = []
                for _ in range(21):
                    start = time.monotonic()
                    self.assertEqual(len(station.ask(b"B\r", 5)), 5)
                    times.append(time.monotonic() - start)
                median = statistics.median(times)
                self.assertGreaterEqual(median, wire)
                self.assertLess(median, 2 * wire)
                self.assertEqual(client.send("pace off"), "ok")
                start = time.monotonic()
                station.ask(b"B\r", 5)
                self.assertLess(time.monotonic() - start, wire, "pace off answers at once")


if __name__ == "__main__":
    main()
