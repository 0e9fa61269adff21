"""The program as it comes out of the package, run from a folder it was unpacked into: headless,
it answers a station on a virtual port in both dialects; its window starts and saves its settings."""

import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import station  # noqa: E402
from faults_support import FaultTestCase, settings_file  # noqa: E402
from package_support import Unpacked, main  # noqa: E402

NO_TICK = ("--tick-ms", "600000")


class ProgramFromPackage(FaultTestCase):
    @classmethod
    def setUpClass(cls):
        unpacked = Unpacked()
        cls.addClassCleanup(unpacked.cleanup)
        station.BINARY = unpacked.program

    def test_answers_a_station_on_a_virtual_port(self):
        cases = [("0", "Ergoline2.4K P10", b"I\r", b"V02.04.03\r"),
                 ("2", "Ergometrics2.4K P3", b"W\r", b"000\r\n")]
        for model, name, command, reply in cases:
            with self.subTest(name):
                program, path = self.start_virtual("--model", model, *NO_TICK, model=name)
                line = self.open_station(path)
                self.assertEqual(line.ask(command, len(reply)), reply)
                self.assertLog(program, "Send", f"{station.escaped(reply)}({len(reply)} bytes)")
                program.word("quit")
                self.assertEqual(program.wait(), 0)
                self.assertFalse(os.path.lexists(path))

    def test_window_starts_and_saves_its_settings(self):
        home = self.make_home()
        program = self.start(home=home, QT_QPA_PLATFORM="offscreen")
        self.wait_catching(program, signal.SIGTERM)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        with open(settings_file(home), encoding="utf-8") as f:
            self.assertIn("[Ergo]", f.read())


if __name__ == "__main__":
    main()
