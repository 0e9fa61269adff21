"""trevano.exe under wine answers a station on COM1 byte for byte as the Linux program does on its
virtual port, and logs the same lines; a station's line that vanishes ends its run with exit 1.
Beside that, as on Linux: a judged run from scenario, events and report files of Chinese names, a
tap between COM1 and COM2 and the replay of its recording, files and ports that cannot be had,
and a standard output whose reader stops reading, goes away or is a file that takes no more.

The programs are the environment's TREVANO_EXE and TREVANO_LINUX (run it with pytest or
unittest). wine's server and wineboot run with their input and output on /dev/null, in a
WINEPREFIX of the test's own."""

import fcntl
import json
import os
import re
import resource
import signal
import subprocess
import termios
import time
import unittest
import xml.etree.ElementTree as ElementTree

from conftest import EXE, LINUX, TIMEOUT, Program, Station, WinePrefix, wait_until
from test_tap import ScriptedBike

# Starts a program with no standard output handle at all.
NO_OUTPUT_START = os.environ.get("TREVANO_NO_OUTPUT_START", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "win64-tests", "tests",
    "trevano_no_output_start.exe"))
# No tick but the ones a "step" asks for, so that every value is the seed's.
FIXED = ("--headless", "--seed", "20270103", "--tick-ms", "600000")
OPENED = "串口已经打开({},COM1)!"


class WineStation(WinePrefix):
    maxDiff = None

    def start_linux(self, *args, **options):
        path = os.path.join(self.folder, "virtual")
        program = Program([LINUX, "--virtual", path, *args], dict(os.environ), **options)
        self.addCleanup(program.kill)
        wait_until(lambda: os.path.islink(path), "the virtual port")
        return program, Station(path)

    def start(self, system, *args, **options):
        """Either program and its station: "windows" on COM1, "linux" on its virtual port."""
        if system == "windows":
            _, station = self.line_pair()
            return self.start_windows(*args, **options), station
        program, station = self.start_linux(*args, **options)
        self.addCleanup(station.close)
        return program, station

    def converse(self, program, station, steps):
        """Runs `steps` on one program: ("ask", bytes, reply length), ("send", bytes), whose
        reading the log shows before the next step, ("word", operator word) and ("log", a log
        line awaited)."""
        replies = []
        for step in steps:
            if step[0] == "ask":
                replies.append(station.ask(step[1], step[2]))
            elif step[0] == "send":
                station.send(step[1])
                program.expect("Recv: " + step[1].decode().replace("\r", "\\r"))
            elif step[0] == "word":
                program.word(step[1])
                program.expect("Ctrl: " + step[1])
            elif step[0] == "log":
                program.expect(step[1])
            else:
                # ("until", query, reply length, the reply that means "not yet", a word that moves
                # on): how many rounds it takes may differ, the reply awaited may not.
                deadline = time.monotonic() + TIMEOUT
                while (reply := station.ask(step[1], step[2])) == step[3]:
                    self.assertLess(time.monotonic(), deadline, f"{step[1]!r} stays {step[3]!r}")
                    program.word(step[4])
                    program.expect("Ctrl: " + step[4])
                replies.append(reply)
        return replies

    def assertSameAsOnLinux(self, model, steps, same_log=True):
        _, station = self.line_pair()
        windows = self.start_windows(*FIXED, "--model", str(model))
        windows.expect(OPENED.format(MODELS[model]))
        got = self.converse(windows, station, steps)
        code, log, err = windows.finish()
        self.assertEqual(code, 0)

        linux, linux_station = self.start_linux(*FIXED, "--model", str(model))
        self.addCleanup(linux_station.close)
        linux.expect(OPENED.format(MODELS[model]))
        expected = self.converse(linux, linux_station, steps)
        linux_code, linux_log, linux_err = linux.finish()
        self.assertEqual(linux_code, 0)
        self.assertEqual(got, expected)
        if same_log:
            # The same log, but for the virtual port's path that comes first on Linux, and the
            # same replies to operator words.
            self.assertEqual(log, linux_log[1:])
            self.assertEqual(err, linux_err)
        return got

    def test_identities_and_start_values(self):
        for model in MODELS:
            with self.subTest(model=model):
                got = self.assertSameAsOnLinux(model, [
                    ("ask", b"I\r", len(IDENTITIES[model])), ("ask", b"D\r", 5),
                    ("ask", b"H\r", 5), ("ask", b"O\r" if model != 2 else b"M\r",
                                         5 if model != 2 else 46)])
                self.assertEqual(got[0], IDENTITIES[model])

    def test_load_ramp(self):
        got = self.assertSameAsOnLinux(0, [
            ("word", "pause"), ("send", b"W100\r"), ("ask", b"B\r", 5), ("word", "step 1"),
            ("ask", b"B\r", 5), ("word", "step 5"), ("ask", b"B\r", 5), ("send", b"W10\r"),
            ("word", "step 2"), ("ask", b"B\r", 5)])
        self.assertEqual(got[-2], b"B100\r")

    def test_p3_load_line(self):
        got = self.assertSameAsOnLinux(2, [
            ("send", b"X\r"), ("ask", b"100\r", 5), ("ask", b"W\r", 5), ("send", b"F\r"),
            ("ask", b"W\r", 5)])
        self.assertEqual(got[0], b"100\r\n")

    def test_measurement_through_s(self):
        got = self.assertSameAsOnLinux(0, [
            ("word", "pause"), ("word", "step 3"), ("send", b"S\r"),
            ("until", b"O\r", 5, b"O999\r", "step 10"), ("ask", b"U\r", 5)],
            same_log=False)
        self.assertNotEqual(got[-1], b"U999\r")

    def test_a_line_that_vanishes_ends_the_run_with_1(self):
        socat, station = self.line_pair()
        windows = self.start_windows(*FIXED)
        windows.expect(OPENED.format(MODELS[0]))
        self.assertEqual(station.ask(b"I\r", 10), IDENTITIES[0])
        socat.kill()
        socat.wait()
        self.assertEqual(windows.proc.wait(timeout=TIMEOUT), 1)
        self.assertIn(b"the device COM1 went away", windows.proc.stderr.read())

    def test_a_judged_run_from_files_with_chinese_names_ends_as_on_linux(self):
        # Started in a folder of Chinese name, whose scenario is in one too.
        work = os.path.join(self.folder, "工作")
        os.makedirs(os.path.join(work, "检查"), exist_ok=True)
        with open(os.path.join(work, "检查", "场景.trv"), "w", encoding="utf-8") as file:
            file.write("# the station under test must\n"
                       "hr 130\n"
                       "expect station H within 5\n"
                       "expect station O within 3\n"
                       "at 2 corrupt 100\n"
                       "at 4 faults off\n")
        steps = [("ask", b"H\r", 5), ("word", "step 2"), ("log", "Ctrl: corrupt 100"),
                 ("ask", b"H\r", 5), ("word", "step 2"), ("log", "Ctrl: faults off"),
                 ("ask", b"H\r", 5)]
        runs = {}
        for system, scenario in (("windows", "检查\\场景.trv"), ("linux", "检查/场景.trv")):
            program, station = self.start(system, *FIXED, "--scenario", scenario, "--events",
                                          f"事件-{system}.jsonl", "--report",
                                          f"报告-{system}.xml", cwd=work)
            program.expect(OPENED.format(MODELS[0]))
            replies = self.converse(program, station, steps)
            runs[system] = (replies, *program.finish())
        got, code, log, err = runs["windows"]
        expected, linux_code, linux_log, linux_err = runs["linux"]
        self.assertEqual(got, expected)
        self.assertEqual(got[0], b"H130\r")
        self.assertNotEqual(got[1], got[0], "a reply that corrupt 100 leaves whole")
        self.assertEqual((code, linux_code), (3, 3))
        self.assertEqual(err, linux_err)
        self.assertEqual(wall_times_aside(log), wall_times_aside(linux_log[1:]))

        events = {system: read_events(os.path.join(work, f"事件-{system}.jsonl"))
                  for system in runs}
        self.assertIn("corrupt", [e.get("fault") for e in events["linux"]])
        for event in events["windows"]:
            if "where" in event:
                event["where"] = linux_path(event["where"])
        # A device does not show the station opening it, as the virtual port does.
        self.assertEqual([times_aside(e) for e in events["windows"]],
                         [times_aside(e) for e in events["linux"] if e["type"] != "station"])

        reports = {system: report_of(os.path.join(work, f"报告-{system}.xml"))
                   for system in runs}
        self.assertEqual(reports["windows"], reports["linux"])
        self.assertEqual(reports["linux"]["cases"], [
            ("检查/场景.trv", "检查.场景", "station H within 5 (line 3)", None),
            ("检查/场景.trv", "检查.场景", "station O within 3 (line 4)",
             "nothing matching O came within 3 (simulated); no O came at all")])

    def test_a_file_that_cannot_be_had_is_refused_as_on_linux(self):
        work = os.path.join(self.folder, "工作")
        os.makedirs(os.path.join(work, "文件夹"), exist_ok=True)
        cases = [(["--events", "缺少/事件.jsonl"], 1), (["--report", "文件夹"], 1),
                 (["--scenario", "缺少.trv"], 2), (["--replay", "缺少.jsonl"], 2)]
        # The messages escape a backslash as the log does.
        windows_work = windows_path(work).replace("\\", "\\\\")
        for args, code in cases:
            with self.subTest(args=args):
                linux = subprocess.run([LINUX, "--headless", "--virtual", self.bike, *args],
                                       cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=TIMEOUT)
                windows = subprocess.run(["wine", EXE, "--headless", "--device", "COM1", *args],
                                         cwd=work, env=self.env, stdin=subprocess.DEVNULL,
                                         capture_output=True, timeout=TIMEOUT)
                self.assertEqual((windows.returncode, linux.returncode), (code, code))
                said = linux.stderr.decode().replace(work + "/", windows_work + "\\\\")
                self.assertEqual(windows.stderr.decode(), said.replace("/", "\\\\"))
                self.assertEqual(windows.stdout, b"")

    def test_the_log_names_the_port_that_is_open_by_its_own_com_name(self):
        station_end = os.path.join(self.folder, "tap-station")
        self.socat_pair(self.tapped, station_end)
        station = Station(station_end)
        self.addCleanup(station.close)
        for device in ("COM2", r"\\.\COM2"):
            with self.subTest(device=device):
                program = Program(["wine", EXE, *FIXED, "--device", device], self.env)
                self.addCleanup(program.kill)
                program.expect(OPENED.format(MODELS[0]).replace("COM1", "COM2"))
                self.assertEqual(station.ask(b"I\r", len(IDENTITIES[0])), IDENTITIES[0])
                self.assertEqual(program.finish()[0], 0)

    def test_a_port_that_is_not_there_ends_the_start_with_1(self):
        cases = [(["--device", "COM9"], "COM9"), (["--device", "COM1", "--tap", "COM9"], "COM9"),
                 ([r"--device", r"\\.\COM12"], r"\\\\.\\COM12")]
        for args, said in cases:
            with self.subTest(args=args):
                run = subprocess.run(["wine", EXE, "--headless", *args], env=self.env,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=TIMEOUT)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.decode(), f"trevano: cannot open {said}: no such port\n")

    def test_a_tap_between_two_ports_and_the_replay_of_its_recording_give_linuxs_bytes(self):
        bike_end = os.path.join(self.folder, "bike-end")
        self.socat_pair(self.tapped, bike_end)
        bike = ScriptedBike(bike_end, {b"I\r": b"V09.09.09\r", b"H\r": b"H072\r",
                                       b"D\r": b"n061\r"})
        self.addCleanup(bike.close)
        # The bike answers all but B; Trevano's shadow gives otherwise in I and D.
        script = [("ask", b"I\r", 10), ("ask", b"H\r", 5), ("send", b"B\r"),
                  ("ask", b"D\r", 5)]
        runs = {}
        for system, tap in (("windows", "COM2"), ("linux", self.tapped)):
            recording = os.path.join(self.folder, f"recording-{system}.jsonl")
            program, station = self.start(system, *FIXED, "--tap", tap, "--events",
                                          native(system, recording))
            program.expect(OPENED.format(MODELS[0]))
            replies = self.converse(program, station, script)
            code, log, err = program.finish()
            replay, station = self.start(system, *FIXED, "--replay", native(system, recording))
            replay.expect(OPENED.format(MODELS[0]))
            replayed = self.converse(replay, station, script)
            replay_code, replay_log, _ = replay.finish()
            runs[system] = (replies, replayed, code, replay_code, log, replay_log, err,
                            read_events(recording))
        windows, linux = runs["windows"], runs["linux"]
        self.assertEqual(windows[0], [b"V09.09.09\r", b"H072\r", b"n061\r"])
        self.assertEqual(windows[1], windows[0], "the replay gives what the bike gave")
        self.assertEqual(windows[:4], linux[:4])
        self.assertEqual(windows[2:4], (0, 0))
        self.assertEqual(windows[4], linux[4][1:])
        self.assertEqual(windows[5], linux[5][1:])
        self.assertIn(b"Diff: I\\r: bike V09.09.09\\r, Trevano V02.04.03\\r", windows[4])
        self.assertEqual(windows[6], linux[6])
        self.assertEqual([times_aside(e) for e in windows[7]],
                         [times_aside(e) for e in linux[7] if e["type"] != "station"])

    def test_a_start_with_no_standard_output_runs_as_one_with_it_closed_on_linux(self):
        for system in ("windows", "linux"):
            with self.subTest(system=system):
                events = os.path.join(self.folder, f"no-output-{system}.jsonl")
                args = (*FIXED, "--events", native(system, events))
                if system == "windows":
                    _, station = self.line_pair()
                    program = Program(["wine", NO_OUTPUT_START, EXE, "--device", "COM1", *args],
                                      self.env, stdout=subprocess.DEVNULL)
                    self.addCleanup(program.kill)
                else:
                    program, station = self.start(system, *args, stdout=subprocess.DEVNULL,
                                                  preexec_fn=lambda: os.close(1))
                # No log to wait on: the events say when the port is open.
                wait_until(lambda: '"type":"port"' in text_of(events), "the port open")
                self.assertEqual(station.ask(b"I\r", 10), IDENTITIES[0])
                program.word("quit")
                self.assertEqual(program.proc.wait(timeout=TIMEOUT), 0)
                self.assertEqual(program.proc.stderr.read(), b"")

    def test_a_reader_that_stops_reading_holds_up_neither_the_replies_nor_the_end(self):
        queries = 4000
        for system in ("windows", "linux"):
            with self.subTest(system=system):
                reader, writer = os.pipe()
                out = os.fdopen(reader, "rb")
                self.addCleanup(out.close)
                program, station = self.start(system, *FIXED, stdout=writer)
                os.close(writer)
                # The first line says the port is open; from then on nobody reads.
                out.readline()
                for _ in range(queries // 100):
                    self.assertEqual(len(station.ask(b"B\r" * 100, 500)), 500)
                waiting = bytearray(4)
                fcntl.ioctl(reader, termios.FIONREAD, waiting)
                self.assertGreater(int.from_bytes(waiting, "little"),
                                   fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ) // 2)
                program.word("quit")
                self.assertEqual(program.proc.wait(timeout=TIMEOUT), 0)
                log = out.read()
                whole = log[:log.rfind(b"\n") + 1]
                kinds = re.findall(rb"^\d\d:\d\d:\d\d - (\w+): ", whole, re.MULTILINE)
                # In order, up to where the end gave up on the reader.
                self.assertEqual(kinds, ([b"Recv", b"Send"] * len(kinds))[:len(kinds)])
                if system == "windows":
                    # Given up at a line end.
                    self.assertEqual(log, whole)

    def test_a_reader_that_goes_away_ends_the_run_with_1(self):
        said = {}
        for system in ("windows", "linux"):
            with self.subTest(system=system):
                reader, writer = os.pipe()
                program, station = self.start(system, *FIXED, stdout=writer)
                os.close(writer)
                with os.fdopen(reader, "rb") as out:
                    out.readline()
                station.send(b"I\r")
                self.assertEqual(program.proc.wait(timeout=TIMEOUT), 1)
                said[system] = program.proc.stderr.read()
        self.assertEqual(said["windows"], b"trevano: standard output is closed\n")
        self.assertEqual(said["windows"], said["linux"])

    def test_a_file_that_takes_no_more_ends_with_its_last_whole_line(self):
        limit = 4096

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        for system in ("windows", "linux"):
            with self.subTest(system=system):
                log = os.path.join(self.folder, f"log-{system}")
                if system == "windows":
                    # A file that a Windows program opened: wine cannot shorten one it was
                    # handed from Linux.
                    _, station = self.line_pair()
                    program = Program(["wine", "cmd", "/c", f"{windows_path(EXE)} --device COM1 "
                                       f"{' '.join(FIXED)} > {windows_path(log)}"],
                                      self.env, stdout=subprocess.DEVNULL,
                                      preexec_fn=small_files)
                    self.addCleanup(program.kill)
                    wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0,
                               "the first line")
                else:
                    with open(log, "wb") as out:
                        program, station = self.start(system, *FIXED, stdout=out,
                                                      preexec_fn=small_files)
                # Far more log than the file may hold.
                station.send(b"B\r" * 200)
                self.assertEqual(program.proc.wait(timeout=TIMEOUT), 1)
                self.assertRegex(program.proc.stderr.read(),
                                 rb"^trevano: standard output cannot be written: .+\n$")
                with open(log, "rb") as out:
                    kept = out.read()
                self.assertTrue(kept.endswith(b"\n"), kept[-80:])
                self.assertGreater(len(kept), limit // 2)


WALL_TIME = re.compile(rb"\d+\.\d{3} s wall time")


def wall_times_aside(lines):
    return [WALL_TIME.sub(b"... s wall time", line) for line in lines]


def text_of(path):
    """What the file holds so far; nothing while it is not there."""
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except FileNotFoundError:
        return ""


def read_events(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def times_aside(event):
    """An event without what the wall clock and the monotonic one give."""
    kept = {k: v for k, v in event.items() if k not in ("time", "ms", "elapsed_ms")}
    if "reason" in kept:
        kept["reason"] = WALL_TIME.sub(b"... s wall time", kept["reason"].encode()).decode()
    return kept


def report_of(path):
    """A JUnit report's counts, its expectations (suite with its folders as on Linux, class,
    name, failure message) and its summary, as far as the wall clock and the port's kind leave
    them alike."""
    root = ElementTree.parse(path).getroot()
    cases = [(suite.get("name").replace("\\", "/"), case.get("classname"), case.get("name"),
              None if case.find("failure") is None else case.find("failure").get("message"))
             for suite in root.iter("testsuite") for case in suite.iter("testcase")]
    summary = [line for line in root.find("testsuite/system-out").text.splitlines()
               if "wall time" not in line and not line.startswith("Station opened the port")]
    return {"counts": (root.get("tests"), root.get("failures")), "cases": cases,
            "summary": summary}


def windows_path(path):
    """The name wine's programs give a Linux path: drive Z: is the Linux root."""
    return "Z:" + path.replace("/", "\\")


def native(system, path):
    """`path` as the program of `system` names it."""
    return windows_path(path) if system == "windows" else path


def linux_path(path):
    """The Linux path of a name under wine's drive Z:."""
    return path[2:].replace("\\", "/") if path.startswith("Z:") else path


MODELS = {0: "Ergoline2.4K P10", 1: "Ergosana4.8K P10", 2: "Ergometrics2.4K P3"}
IDENTITIES = {0: b"V02.04.03\r", 1: b"0900P10V243\r", 2: b"0900P03V243\r"}


if __name__ == "__main__":
    unittest.main()
