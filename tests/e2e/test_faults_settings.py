"""The window with settings it cannot use: a settings file full of garbage, a settings folder that
cannot be made, a settings file behind another user's link. It starts with the defaults, says so on
standard error, and closes cleanly. And a settings lock left by a run killed while saving, which
must not hold a station up."""

import os
import random
import re
import signal

from faults_support import OPENED, ORGANISATION, OTHER_USER, FaultTestCase, settings_file, write
from station import main


class SettingsFaults(FaultTestCase):
    def run_window(self, home, ending=signal.SIGTERM):
        """Starts the window, closes it by the signal `ending` once it is up and idle; returns
        its standard error."""
        program = self.start(home=home, QT_QPA_PLATFORM="offscreen")
        self.wait_catching(program, ending)
        self.wait_settled(program)
        self.assertIdle(program)
        program.signal(ending)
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
                # Not written over: kept beside, and a fresh file saved.
                message = (f"trevano: cannot read the settings in {path}: not a settings file; "
                           f"they are kept as {path}.unreadable, and a fresh file is saved")
                self.assertEqual(err, [message] if format_error else [])
                if format_error:
                    with open(path + ".unreadable", "rb") as f:
                        self.assertEqual(f.read(), garbage)
                with open(path, "rb") as f:
                    self.assertEqual(re.findall(rb"\nDefault=(.*)\n", f.read()), [model])

    def test_settings_that_cannot_be_opened_are_kept_aside_too(self):
        home = self.make_home()
        path = settings_file(home)
        os.makedirs(path)
        write(os.path.join(path, "inside"), b"kept\n")
        write(path + ".unreadable", b"kept from an earlier start\n")
        err = self.run_window(home, ending=signal.SIGHUP)
        self.assertEqual(err, [f"trevano: cannot read the settings in {path}: no access; they are "
                               f"kept as {path}.unreadable.2, and a fresh file is saved"])
        with open(os.path.join(path + ".unreadable.2", "inside"), "rb") as f:
            self.assertEqual(f.read(), b"kept\n")
        with open(path + ".unreadable", "rb") as f:
            self.assertEqual(f.read(), b"kept from an earlier start\n")
        with open(path, "rb") as f:
            self.assertIn(b"\nDefault=0\n", f.read())

    def test_settings_are_read_and_saved_through_a_link_only_when_it_is_ours(self):
        for owner in ["ours", "another user's"]:
            with self.subTest(owner=owner):
                if owner != "ours":
                    self.needs_root()
                home = self.make_home()
                master, slave = os.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                device = os.ttyname(slave)
                path = settings_file(home)
                target = os.path.join(home, "dotfiles", "trevano.conf")
                original = b"[Ergo]\nDefault=2\n\n[SerialPorts]\nCOM7=" + device.encode() + b"\n"
                write(target, original)
                os.makedirs(os.path.dirname(path))
                os.symlink(target, path)
                if owner != "ours":
                    os.lchown(path, OTHER_USER, OTHER_USER)
                out, headless_err = self.run_headless(home, "--device", device)
                err = self.run_window(home)
                self.assertTrue(os.path.islink(path))
                with open(target, "rb") as f:
                    saved = f.read()
                if owner == "ours":
                    self.assertEqual(out[0], OPENED.format(7))
                    self.assertEqual(headless_err + err, [])
                    self.assertIn(b"\nDefault=2\n", saved)
                    self.assertIn(b"\nCOM7=" + device.encode() + b"\n", saved)
                else:
                    self.assertEqual(out[0], OPENED.format(1))
                    message = (f"trevano: {path} is a link of another user: the settings in it "
                               "are not used")
                    self.assertEqual(headless_err, [message])
                    self.assertEqual(err, [message])
                    self.assertEqual(saved, original)
                    self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["trevano.conf"])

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
        lock = settings_file(home) + ".lock"
        write(lock, b"")
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        # Every query is answered within the harness's time-out, long before a stale lock would
        # let go by itself.
        for _ in range(3):
            self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        # The window, which saves, clears the lock at its start and closes in good time.
        self.assertEqual(self.run_window(home), [])
        self.assertFalse(os.path.exists(lock))
        self.assertTrue(os.path.exists(settings_file(home)))


if __name__ == "__main__":
    main()
