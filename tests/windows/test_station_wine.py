"""trevano.exe under wine answers a station on COM1 byte for byte as the Linux program does on its
virtual port, and logs the same lines; a station's line that vanishes ends its run with exit 1.

The programs are the environment's TREVANO_EXE and TREVANO_LINUX (run it with pytest or
unittest). wine's server and wineboot run with their input and output on /dev/null, in a
WINEPREFIX of the test's own."""

import os
import time
import unittest

from conftest import LINUX, TIMEOUT, Program, Station, WinePrefix, wait_until

# No tick but the ones a "step" asks for, so that every value is the seed's.
FIXED = ("--headless", "--seed", "20270103", "--tick-ms", "600000")
OPENED = "串口已经打开({},COM1)!"


class WineStation(WinePrefix):
    def start_linux(self, *args):
        path = os.path.join(self.folder, "virtual")
        program = Program([LINUX, "--virtual", path, *args], dict(os.environ))
        self.addCleanup(program.kill)
        wait_until(lambda: os.path.islink(path), "the virtual port")
        return program, Station(path)

    def converse(self, program, station, steps):
        """Runs `steps` on one program: ("ask", bytes, reply length), ("send", bytes), whose
        reading the log shows before the next step, and ("word", operator word)."""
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


MODELS = {0: "Ergoline2.4K P10", 1: "Ergosana4.8K P10", 2: "Ergometrics2.4K P3"}
IDENTITIES = {0: b"V02.04.03\r", 1: b"0900P10V243\r", 2: b"0900P03V243\r"}


if __name__ == "__main__":
    unittest.main()
