"""The window with settings it cannot use: a settings file full of garbage, a settings folder that
cannot be made. It starts with the defaults, says so on standard error, and closes cleanly. And a
settings lock left by a run killed while saving, which must not hold a station up."""

import os
import random
import re
import signal

from faults_support import ORGANISATION, FaultTestCase, settings_file
from station import main


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class SettingsFaults(FaultTestCase):
    def run_window(self, home):
        """Starts the window, closes it by SIGTERM once it is up and idle; returns its standard
        error."""
        program = self.start(home=home, QT_QPA_PLATFORM="offscreen")
        self.wait_catching(program, signal.SIGTERM)
        self.wait_settled(program)
        self.assertIdle(program)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        return program.err.rest()

    def test_unreadable_settings_give_the_defaults_and_a_message(self):
        values = (b"[Ergo]\nDefault=99999999999999999999\nPort=" + bytes(range(0x20, 0x7F)) * 40 +
                  bytes(range(0x80, 0x100)) + b"\n[SerialPorts]\nCOM0=/dev/null\nCOM-1=x\n"
                  b"COM2147483647=/dev/zero\nCOMx=y\nCOM1=\n")
        # The model saved on closing is the one the window showed: the first one, or none for a
        # model that does not exist.
        cases = [
            ("random bytes", random.Random(5).randbytes(64 * 1024), True, b"0"),
            ("broken lines", b"[Ergo\nDefault\n=\n\\\n[]]\n", True, b"0"),
            ("values out of range", values, False, b"0"),
            ("a model that does not exist", b"[Ergo]\nDefault=7\nPort=COM3\n", False, b"-1"),
        ]
        for name, garbage, format_error, model in cases:
            with self.subTest(name):
                home = self.make_home()
                path = settings_file(home)
                write(path, garbage)
                err = self.run_window(home)
                message = (f"trevano: cannot read the settings in {path}: not a settings file; "
                           "what cannot be read keeps its default")
                self.assertEqual(message in err, format_error, err)
                self.assertFalse(any("cannot save" in line for line in err), err)
                with open(path, "rb") as f:
                    self.assertEqual(re.findall(rb"\nDefault=(.*)\n", f.read()), [model])

    def test_settings_that_cannot_be_saved_give_a_message(self):
        cases = [
            ("a file where the config folder should be", "config"),
            ("a file where the settings folder should be", os.path.join("config", ORGANISATION)),
        ]
        for name, blocker in cases:
            with self.subTest(name):
                home = self.make_home()
                write(os.path.join(home, blocker), b"not a folder\n")
                err = self.run_window(home)
                pattern = re.escape(f"trevano: cannot save the settings in {settings_file(home)}")
                self.assertTrue(any(re.match(pattern, line) for line in err), err)
                with open(os.path.join(home, blocker), "rb") as f:
                    self.assertEqual(f.read(), b"not a folder\n")

    def test_a_lock_left_by_a_killed_save_does_not_hold_the_station_up(self):
        home = self.make_home()
        write(settings_file(home) + ".lock", b"")
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        # The first save of the settings comes right after the start; every query is answered
        # within the harness's time-out, long before a stale lock would let go by itself.
        for _ in range(3):
            self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertFalse(os.path.exists(settings_file(home) + ".lock"))


if __name__ == "__main__":
    main()
