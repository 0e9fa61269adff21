"""Expectations on what the station sends, judged by the real binary: a station that behaves
well ends the run with 0, one that does not with 3, each outcome in the log and in the events."""

import json
import os
import re
import signal
import time
import xml.etree.ElementTree as ElementTree

from faults_support import wait_until
from station import STAMP, TIMEOUT, TrevanoTestCase, main
from test_control import Client

WINDOW = {"QT_QPA_PLATFORM": "offscreen"}

PASSED = STAMP + r" - Expect: (.*) passed"
FAILED = STAMP + r" - Expect: (.*) FAILED: (.*)"


def read_events(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def report_cases(path):
    """{(suite, name, classname): failure message or None} of a JUnit report, and its root."""
    root = ElementTree.parse(path).getroot()
    cases = {}
    for suite in root.iter("testsuite"):
        for case in suite.iter("testcase"):
            failure = case.find("failure")
            cases[(suite.get("name"), case.get("name"), case.get("classname"))] = (
                None if failure is None else failure.get("message"))
    return cases, root


def _last_station_event(path):
    """The items of the last "station" event in the events file so far, or none; a line still
    being written is left for the next look."""
    with open(path, encoding="utf-8") as file:
        lines = [line for line in file if line.endswith("\n")]
    found = [e for e in map(json.loads, lines) if e["type"] == "station"]
    return found[-1].items() if found else {}.items()


def outcomes(lines):
    """{expectation: reason, or None when it passed} of the "Expect" lines."""
    found = {}
    for line in lines:
        if match := re.fullmatch(PASSED, line):
            found[match.group(1)] = None
        elif match := re.fullmatch(FAILED, line):
            found[match.group(1)] = match.group(2)
    return found


class Expectations(TrevanoTestCase):
    def start_judged(self, *args, home=None):
        home = home or self.make_home()
        path = os.path.join(home, "station")
        events = os.path.join(home, "events.jsonl")
        # No tick of its own for a minute: the test moves simulated time with steps.
        program = self.start("--headless", "--virtual", path, "--tick-ms", "60000",
                             "--events", events, *args, home=home)
        self.assertEqual(program.out.next(), path)
        return program, self.open_station(path), events, home

    def word(self, program, word):
        program.word(word)
        program.out.expect(STAMP + " - Ctrl: " + re.escape(word))

    def test_a_station_that_behaves_well_passes_every_expectation_and_exit_is_0(self):
        home = self.make_home()
        report = os.path.join(home, "report.xml")
        program, station, events, _ = self.start_judged("--seed", "11", "--report", report,
                                                        home=home)
        given = ["station H every 5", "station W0 within 10", "no station W>200 for 10",
                 "station H within 2s"]
        for expectation in given:
            self.word(program, "expect " + expectation)
        for round_ in range(12):
            self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
            if round_ == 3:
                station.send(b"W000\r")
                self.assertLog(program, "Recv", "W000\\r")
            self.word(program, "step 1")
        # The eleventh tick ended the ten of "no ... for"; its line came before the last step's.
        self.assertIn("no station W>200 for 10", outcomes(program.out.seen))
        program.word("status")
        status = json.loads(program.err.expect(r"trevano: (\{.*\})").group(1))
        self.assertEqual(status["expectations"], {"waiting": 1, "passed": 3, "failed": 0})
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        program.out.rest()
        self.assertEqual(outcomes(program.out.seen), {e: None for e in given})
        cases, root = report_cases(report)
        self.assertEqual(cases, {("stdin", e, "stdin"): None for e in given})
        self.assertEqual((root.get("tests"), root.get("failures")), ("4", "0"))
        properties = {p.get("name"): p.get("value") for p in root.iter("property")}
        self.assertEqual(properties,
                         {"model": "Ergoline2.4K P10", "seed": "11", "tick_ms": "60000"})
        self.assertEqual(os.listdir(home).count("report.xml"), 1)
        self.assertFalse([name for name in os.listdir(home) if name.startswith("report.xml.")])

        judged = [e for e in read_events(events) if e["type"] == "expect"]
        self.assertEqual(sorted(e["expectation"] for e in judged), sorted(given))
        for event in judged:
            self.assertEqual((event["source"], event["where"], event["outcome"]),
                             ("stdin", "stdin", "passed"))
            self.assertNotIn("reason", event)
            self.assertGreaterEqual(event["elapsed_ms"], 0)
        ctrl = [e for e in read_events(events) if e["type"] == "ctrl"]
        self.assertTrue(ctrl)
        self.assertEqual({(e["source"], e["where"]) for e in ctrl}, {("stdin", "stdin")})

    def test_a_station_that_misbehaves_fails_with_the_evidence_and_exit_is_3(self):
        home = self.make_home()
        scenario = os.path.join(home, "bad.trv")
        with open(scenario, "w", encoding="utf-8") as file:
            file.write("# the station under test must\n"
                       "expect station H every 3         # poll the heart rate\n"
                       "expect station O within 5        # read the pressure\n"
                       "expect no station W>200 for 1:00 # keep the load at most 200 W\n"
                       "expect station B every 500ms     # read the load twice a second\n"
                       # once it has the port open
                       "at 1 expect reopen within 100    # reopen the port\n")
        report = os.path.join(home, "report.xml")
        with open(report, "w", encoding="utf-8") as file:
            file.write("an earlier run's report")
        program, station, events, _ = self.start_judged("--scenario", scenario, "--report",
                                                        report, home=home)
        station.ask(b"H\r", 5)
        station.ask(b"B\r", 5)
        station.send(b"W250\r")
        self.assertLog(program, "Recv", "W250\\r")
        # Queries too slowly: the wall clock runs out on the load while nothing else happens.
        program.out.expect(FAILED.replace("(.*)", re.escape("station B every 500ms"), 1))
        self.word(program, "step 6")
        program.word("quit")
        self.assertEqual(program.wait(), 3)
        program.out.rest()
        found = outcomes(program.out.seen)
        self.assertRegex(found["no station W>200 for 1:00"],
                         r"W250 came at tick 0, \d+\.\d{3} s wall time after it was set")
        self.assertRegex(found["station H every 3"],
                         r"no H for more than 3 \(simulated\) after the one at tick 0, "
                         r"\d+\.\d{3} s wall time after it was set; 1 came, the longest gap "
                         r"before was 0 ticks")
        self.assertEqual(found["station O within 5"],
                         "nothing matching O came within 5 (simulated); no O came at all")
        self.assertRegex(found["station B every 500ms"],
                         r"no B for more than 500ms \(wall clock\) after the one at tick 0, "
                         r"\d+\.\d{3} s wall time after it was set; 1 came, the longest gap "
                         r"before was \d+\.\d{3} s wall time")
        self.assertRegex(found["reopen within 100"],
                         r"the run ended first, at tick 6, \d+\.\d{3} s wall time after it was "
                         r"set")

        judged = {e["expectation"]: e for e in read_events(events) if e["type"] == "expect"}
        self.assertEqual(set(judged), set(found))
        for line, expectation in enumerate(["station H every 3", "station O within 5",
                                            "no station W>200 for 1:00",
                                            "station B every 500ms", "reopen within 100"], 2):
            event = judged[expectation]
            self.assertEqual((event["source"], event["where"], event["outcome"]),
                             ("scenario", f"{scenario}:{line}", "failed"))
            self.assertEqual(event["reason"], found[expectation])
        self.assertGreaterEqual(judged["station B every 500ms"]["elapsed_ms"], 500)

        cases, root = report_cases(report)
        # The scenario lies outside the working folder: its class is its file's name.
        self.assertEqual(cases, {(scenario, f"{expectation} (line {line})", "bad"):
                                 found[expectation]
                                 for line, expectation in enumerate(
                                     ["station H every 3", "station O within 5",
                                      "no station W>200 for 1:00", "station B every 500ms",
                                      "reopen within 100"], 2)})
        self.assertEqual((root.get("tests"), root.get("failures")), ("5", "5"))
        self.assertIn("Expectations: 0 passed, 5 failed", root.find("testsuite/system-out").text)

    def test_a_station_that_reopens_passes_and_the_report_sums_up_its_traffic(self):
        home = self.make_home()
        report = os.path.join(home, "report.xml")
        program, station, events, _ = self.start_judged("--report", report, home=home)
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        self.word(program, "expect reopen within 10s")
        station.close()
        # Opened again only once the program has seen it closed, or the two would be one.
        deadline = time.monotonic() + TIMEOUT
        while {"type": "station", "state": "closed"}.items() - _last_station_event(events):
            self.assertLess(time.monotonic(), deadline, "the close is never seen")
            time.sleep(0.01)
        station = self.open_station(os.path.join(home, "station"))
        program.out.expect(PASSED.replace("(.*)", re.escape("reopen within 10s"), 1))
        self.assertEqual(station.ask(b"H\r", 5)[:1], b"H")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        cases, root = report_cases(report)
        self.assertEqual(cases, {("stdin", "reopen within 10s", "stdin"): None})
        summary = root.find("testsuite/system-out").text
        self.assertIn("Commands seen: 2 (H 2)", summary)
        self.assertIn("Expectations: 1 passed, 0 failed, 0 waiting", summary)

    def test_a_report_path_that_cannot_be_written_is_refused_before_the_port_opens(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        control = os.path.join(home, "control")
        for mode, args, env in (("headless", ("--headless", "--virtual", path), {}),
                                ("window", (), WINDOW)):
            for report, reason in [(home, "is a folder"),
                                   (os.path.join(home, "gone", "r.xml"),
                                    "No such file or directory")]:
                with self.subTest(mode=mode, report=report):
                    program = self.start(*args, "--control", control, "--report", report,
                                         home=home, **env)
                    self.assertEqual(program.wait(), 1)
                    self.assertEqual(program.out.rest(), [])
                    self.assertEqual(program.err.rest(), [
                        f"trevano: cannot write the report: {report}: {reason}"])
                    self.assertFalse(os.path.lexists(path))
                    self.assertFalse(os.path.lexists(control))

    def start_window(self, *args, home):
        """The window with a control socket; returns the program and a client of the socket,
        once the window answers it."""
        control = os.path.join(home, "control")
        program = self.start("--control", control, *args, home=home, **WINDOW)
        wait_until(lambda: program.proc.poll() is not None or os.path.exists(control),
                   "the control socket")
        client = Client(control)
        self.addCleanup(client.close)
        self.assertEqual(client.status()["expectations"]["failed"], 0)
        return program, client

    def test_the_window_judges_when_it_closes_and_writes_the_report(self):
        home = self.make_home()
        scenario = os.path.join(home, "judge.trv")
        with open(scenario, "w", encoding="utf-8") as file:
            file.write("expect no station W for 300ms\n"
                       "expect station H within 1:00\n")
        events = os.path.join(home, "events.jsonl")
        report = os.path.join(home, "report.xml")
        endings = [("SIGTERM", lambda program, client: program.signal(signal.SIGTERM)),
                   ("quit", lambda program, client: self.assertEqual(client.send("quit"), "ok"))]
        for ending, end in endings:
            with self.subTest(ending=ending):
                program, client = self.start_window("--scenario", scenario, "--events", events,
                                                    "--report", report, home=home)
                self.assertEqual(client.send("expect station B every 1:00"), "ok")
                wait_until(lambda: any(e["type"] == "expect" for e in read_events(events)),
                           "the first outcome")
                self.assertEqual(client.status()["expectations"],
                                 {"waiting": 2, "passed": 1, "failed": 0})
                self.assertFalse(os.path.exists(report))
                end(program, client)
                self.assertEqual(program.wait(), 3)
                self.assertEqual(program.err.rest(), [])

                cases, root = report_cases(report)
                ended_first = cases.pop((scenario, "station H within 1:00 (line 2)", "judge"))
                self.assertRegex(ended_first,
                                 r"^the run ended first, at tick \d+, \d+\.\d{3} s wall time "
                                 r"after it was set")
                self.assertEqual(cases, {
                    (scenario, "no station W for 300ms (line 1)", "judge"): None,
                    ("socket", "station B every 1:00", "socket"): None})
                self.assertEqual((root.get("tests"), root.get("failures")), ("3", "1"))
                self.assertIn("Expectations: 2 passed, 1 failed, 0 waiting",
                              root.find("testsuite/system-out").text)
                judged = {e["expectation"]: e["outcome"] for e in read_events(events)
                          if e["type"] == "expect"}
                self.assertEqual(judged, {"no station W for 300ms": "passed",
                                          "station H within 1:00": "failed",
                                          "station B every 1:00": "passed"})
                os.unlink(report)

    def test_a_report_that_cannot_be_written_at_the_end_is_said_and_exit_is_1(self):
        home = self.make_home()
        folder = os.path.join(home, "reports")
        report = os.path.join(folder, "report.xml")
        path = os.path.join(home, "station")
        for mode in ("headless", "window"):
            with self.subTest(mode=mode):
                os.mkdir(folder)
                if mode == "headless":
                    program = self.start("--headless", "--virtual", path, "--report", report,
                                         home=home)
                    self.assertEqual(program.out.next(), path)
                else:
                    program, _ = self.start_window("--report", report, home=home)
                os.rmdir(folder)
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 1)
                self.assertEqual(program.err.rest(), [
                    f"trevano: cannot write the report: {report}: No such file or directory"])

    def test_expectations_that_cannot_hold_are_refused_and_change_nothing(self):
        program, station, _, _ = self.start_judged()
        program.word("expect station Q within 5")
        program.err.expect(r"trevano: expect: unknown command letter in 'Q' .*")
        program.word("expect station H every 0")
        program.err.expect(r"trevano: expect: bad duration '0' .*")
        station.ask(b"H\r", 5)
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        program.out.rest()
        self.assertFalse([line for line in program.out.seen if " - Expect: " in line])

    def test_waiting_expectations_are_bounded_and_the_run_ends_at_once_at_the_bound(self):
        limit = 10000
        home = self.make_home()
        scenario = os.path.join(home, "many.trv")
        with open(scenario, "w", encoding="utf-8") as file:
            file.write("expect station H within 1000\n" * (limit + 1))
        refused = self.start("--headless", "--virtual", os.path.join(home, "station"),
                             "--scenario", scenario, home=home)
        self.assertEqual(refused.wait(), 2)
        self.assertEqual(refused.err.rest(),
                         [f"{scenario}:{limit + 1}: more than {limit} expectations set at once"])
        self.assertEqual(refused.out.rest(), [])

        with open(scenario, "w", encoding="utf-8") as file:
            file.write("expect station H within 1000\n" * limit)
        program, _, _, _ = self.start_judged("--scenario", scenario, home=home)
        program.word("expect station H within 5")
        program.err.expect(f"trevano: {limit} expectations wait already")
        program.signal(signal.SIGTERM)
        asked = time.monotonic()
        self.assertEqual(program.wait(), 3)
        self.assertLess(time.monotonic() - asked, 1.0)
        self.assertEqual(sum(1 for line in program.out.rest() if " - Expect: " in line), limit)


if __name__ == "__main__":
    main()
