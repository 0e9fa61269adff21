"""Judging a station as CI keeps it: spans that end, commands held apart, reasons that tell what
came before, and report names that stay the same wherever the workspace lies."""

import json
import os
import re
import socket
import time
import xml.etree.ElementTree as ElementTree
from datetime import datetime

from station import STAMP, TIMEOUT, TrevanoTestCase, main
from test_expectations import FAILED, _last_station_event, outcomes, read_events


class Judging(TrevanoTestCase):
    def start_stepped(self, *args, home, cwd=None):
        """Headless with no tick of its own: the test moves simulated time with steps."""
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, "--tick-ms", "60000",
                             "--events", os.path.join(home, "events.jsonl"), *args, home=home,
                             cwd=cwd)
        self.assertEqual(program.out.next(), path)
        return program, self.open_station(path)

    def step(self, program, ticks=1):
        program.word(f"step {ticks}")
        program.out.expect(STAMP + " - Ctrl: " + re.escape(f"step {ticks}"))

    def test_with_start_on_open_the_clock_waits_for_the_station_to_open_the_port(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        scenario = os.path.join(home, "quick.trv")
        with open(scenario, "w", encoding="utf-8") as file:
            file.write("at 3 quit\n")
        events = os.path.join(home, "events.jsonl")
        # At a tick of 1 ms, three ticks would end the run at once.
        program = self.start("--headless", "--virtual", path, "--tick-ms", "1", "--start-on-open",
                             "--scenario", scenario, "--events", events, home=home)
        self.assertEqual(program.out.next(), path)
        program.word("resume")
        program.word("expect no station H for 100ms")
        program.out.expect(STAMP + re.escape(" - Expect: no station H for 100ms passed"))
        program.word("status")
        status = json.loads(program.err.expect(r"trevano: (\{.*\})").group(1))
        self.assertEqual((status["tick"], status["paused"]), (0, False))
        self.open_station(path)
        self.assertEqual(program.wait(), 0)
        found = read_events(events)
        [opened] = [e for e in found if e["type"] == "station" and e["state"] == "opened"]
        self.assertEqual(opened["tick"], 0)
        [quit_] = [e for e in found if e["type"] == "ctrl" and e["command"] == "quit"]
        self.assertEqual(quit_["tick"], 3)

    def test_start_on_open_is_refused_with_a_device(self):
        home = self.make_home()
        program = self.start("--headless", "--device", "/dev/null", "--start-on-open", home=home)
        self.assertEqual(program.wait(), 2)
        self.assertIn("trevano: --start-on-open needs the virtual port: a device does not show "
                      "when the station opens it", program.err.rest())

    def test_a_measurement_trigger_judges_whether_the_station_stops_after_each_result(self):
        for behaviour, code in (("stops", 0), ("rides on", 3)):
            with self.subTest(behaviour=behaviour):
                home = self.make_home()
                scenario = os.path.join(home, "stress.trv")
                with open(scenario, "w", encoding="utf-8") as file:
                    file.write("on measurement expect station W0 within 0:05  # stop at once\n"
                               "at 1 measure\n")
                report = os.path.join(home, "report.xml")
                program, station = self.start_stepped("--scenario", scenario, "--report", report,
                                                      home=home)
                self.step(program)
                # A result instead of 999 ends the measurement: the station reads it each tick.
                for _ in range(60):
                    self.step(program)
                    if station.ask(b"O\r", 5) != b"O999\r":
                        break
                else:
                    self.fail("the measurement never ended")
                program.out.expect(STAMP + re.escape(" - Ctrl: expect station W0 within 0:05"))
                if behaviour == "stops":
                    station.send(b"W0\r")
                    self.assertLog(program, "Recv", "W0\\r")
                self.step(program, 6)
                program.word("quit")
                self.assertEqual(program.wait(), code)
                [case] = ElementTree.parse(report).getroot().iter("testcase")
                self.assertEqual(case.get("name"), "station W0 within 0:05 (line 1)")
                failure = case.find("failure")
                if behaviour == "stops":
                    self.assertIsNone(failure)
                else:
                    self.assertRegex(failure.get("message"),
                                     r"^nothing matching W0 came within 0:05 \(simulated\)")
                ctrl = [e for e in read_events(os.path.join(home, "events.jsonl"))
                        if e["type"] == "ctrl" and e["command"].startswith("expect")]
                self.assertEqual([(e["source"], e["where"]) for e in ctrl],
                                 [("scenario", f"{scenario}:1")])

    def test_a_station_trigger_given_on_stdin_fires_on_each_matching_command(self):
        home = self.make_home()
        program, station = self.start_stepped(home=home)
        program.word("on station W>100 expect station B within 2   # read the load it set")
        program.out.expect(STAMP + re.escape(" - Ctrl: on station W>100 expect station B within 2"))
        station.send(b"W050\r")
        station.send(b"W150\r")
        program.out.expect(STAMP + re.escape(" - Ctrl: expect station B within 2"))
        self.assertEqual(station.ask(b"B\r", 5)[:1], b"B")
        program.out.expect(STAMP + re.escape(" - Expect: station B within 2 passed"))
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        fired = [e for e in read_events(os.path.join(home, "events.jsonl"))
                 if e["type"] == "ctrl" and e["command"] == "expect station B within 2"]
        self.assertEqual([(e["source"], e["where"]) for e in fired], [("stdin", "stdin")])

    def test_a_firing_that_is_refused_is_said_on_standard_error(self):
        home = self.make_home()
        program, station = self.start_stepped(home=home)
        program.word("on station H measure")
        program.err.expect(re.escape("trevano: trigger set"))
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        program.out.expect(STAMP + re.escape(" - Ctrl: measure"))
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        program.err.expect(re.escape(
            "trevano: stdin: on station H measure: a measurement is running already"))
        program.word("quit")
        self.assertEqual(program.wait(), 0)

    def test_spans_spacing_and_what_came_before_are_judged_and_named_by_the_scenario(self):
        home = self.make_home()
        os.mkdir(os.path.join(home, "checks"))
        with open(os.path.join(home, "checks", "stress.trv"), "w", encoding="utf-8") as file:
            file.write("expect station H every 5 for 10      # poll the heart rate a while\n"
                       "expect station O at least 3 apart    # not too often\n"
                       "at 3 expect station W100 within 5    # set 100 W (it did: before)\n")
        started = datetime.now().replace(microsecond=0)
        program, station = self.start_stepped("--scenario", os.path.join("checks", "stress.trv"),
                                              "--report", "report.xml", home=home, cwd=home)
        station.send(b"W100\r")
        self.assertLog(program, "Recv", "W100\\r")
        self.assertEqual(station.ask(b"O\r", 5)[:1], b"O")
        self.assertEqual(station.ask(b"O\r", 5)[:1], b"O")
        program.out.expect(FAILED.replace("(.*)", re.escape("station O at least 3 apart"), 1))
        for _ in range(12):
            self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
            self.step(program)
        program.word("quit")
        self.assertEqual(program.wait(), 3)
        program.out.rest()
        found = outcomes(program.out.seen)
        self.assertIsNone(found["station H every 5 for 10"])
        self.assertRegex(found["station O at least 3 apart"],
                         r"^O came at tick 0, \d+\.\d{3} s wall time after it was set, 0 ticks "
                         r"after the O before it, closer than 3 \(simulated\)$")
        self.assertEqual(found["station W100 within 5"],
                         "nothing matching W100 came within 5 (simulated); no W came after it "
                         "was set; the last W100 came 3 ticks before this was set")

        root = ElementTree.parse(os.path.join(home, "report.xml")).getroot()
        [suite] = root.iter("testsuite")
        self.assertEqual(suite.get("name"), os.path.join("checks", "stress.trv"))
        self.assertEqual(suite.get("hostname"), socket.gethostname())
        stamp = datetime.strptime(suite.get("timestamp"), "%Y-%m-%dT%H:%M:%S")
        self.assertLessEqual(started, stamp)
        self.assertLessEqual(stamp, datetime.now())
        cases = {case.get("name"): (case.get("classname"), case.find("failure") is None)
                 for case in suite.iter("testcase")}
        self.assertEqual(cases, {"station H every 5 for 10 (line 1)": ("checks.stress", True),
                                 "station O at least 3 apart (line 2)": ("checks.stress", False),
                                 "station W100 within 5 (line 3)": ("checks.stress", False)})
        summary = suite.find("system-out").text
        self.assertRegex(summary, r"\n  H: 1, 1, 1 ticks simulated; \d+, \d+, \d+ ms wall time "
                                  r"\(11 gaps\)\n")

    def test_a_path_outside_the_working_folder_is_named_by_its_file(self):
        home = self.make_home()
        scenario = os.path.join(home, "smoke.check.trv")
        with open(scenario, "w", encoding="utf-8") as file:
            file.write("expect station H within 5\n")
        report = os.path.join(home, "report.xml")
        elsewhere = os.path.join(home, "elsewhere")
        os.mkdir(elsewhere)
        program, station = self.start_stepped("--scenario", scenario, "--report", report,
                                              home=home, cwd=elsewhere)
        station.ask(b"H\r", 5)
        program.out.expect(STAMP + re.escape(" - Expect: station H within 5 passed"))
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        [case] = ElementTree.parse(report).getroot().iter("testcase")
        self.assertEqual((case.get("classname"), case.get("name")),
                         ("smoke_check", "station H within 5 (line 1)"))

    def test_an_every_that_fails_while_the_station_has_the_port_closed_says_so(self):
        home = self.make_home()
        program, station = self.start_stepped(home=home)
        program.word("expect station H every 2")
        program.out.expect(STAMP + re.escape(" - Ctrl: expect station H every 2"))
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        station.close()
        events = os.path.join(home, "events.jsonl")
        deadline = time.monotonic() + TIMEOUT
        while {"type": "station", "state": "closed"}.items() - _last_station_event(events):
            self.assertLess(time.monotonic(), deadline, "the close is never seen")
            time.sleep(0.01)
        self.step(program, 3)
        reason = program.out.expect(
            FAILED.replace("(.*)", re.escape("station H every 2"), 1)).group(1)
        self.assertTrue(reason.endswith("; the station has had the port closed since tick 0"),
                        reason)
        program.word("quit")
        self.assertEqual(program.wait(), 3)


if __name__ == "__main__":
    main()
