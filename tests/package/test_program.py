"""The programs as they come out of the packages, run from a folder they were unpacked into:
headless, it answers a station on a virtual port in both dialects; its window starts and saves its
settings; pytest finds the kit's plugin and starts the program with it."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import station  # noqa: E402
from faults_support import FaultTestCase, settings_file  # noqa: E402
from package_support import PACKAGES, Unpacked, main  # noqa: E402

NO_TICK = ("--tick-ms", "600000")
STATION_TEST = """
def test_alarm(trevano):
    trevano.send("hr 190")
    assert trevano.status()["heartRate"] == 190
"""


class ProgramFromPackage(FaultTestCase):
    @classmethod
    def setUpClass(cls):
        cls.unpacked = Unpacked(*PACKAGES)
        cls.addClassCleanup(cls.unpacked.cleanup)
        station.BINARY = cls.unpacked.program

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

    def test_pytest_finds_the_plugin_of_the_kit(self):
        home = self.make_home()
        with open(os.path.join(home, "test_station.py"), "w", encoding="utf-8") as f:
            f.write(STATION_TEST)
        env = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
        env.update(PYTHONPATH=self.unpacked.path("/usr/lib/python3/dist-packages"),
                   TREVANO=self.unpacked.program, PYTHONDONTWRITEBYTECODE="1")
        result = subprocess.run(["/usr/bin/python3", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                                 "test_station.py"], cwd=home, env=env, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("1 passed", result.stdout)


if __name__ == "__main__":
    main()
