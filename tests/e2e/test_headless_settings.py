"""Headless runs and the window's settings: a run saves nothing, and names its port alike on
every machine for the same command line; a device the window has numbered keeps its number."""

import os
import random
from concurrent.futures import ThreadPoolExecutor

from faults_support import OPENED, FaultTestCase, settings_file, write
from station import main

RUNS = 500
# Runs at a time; half of them on devices.
WORKERS = 4


class HeadlessSettings(FaultTestCase):
    def terminal(self):
        """The path of a pseudo-terminal's slave that stays open until the test ends."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        return os.ttyname(slave)

    def test_headless_runs_save_nothing_and_name_their_port_alike_everywhere(self):
        home = self.make_home()
        numbered = os.path.join(home, "numbered")
        os.symlink(self.terminal(), numbered)
        path = settings_file(home)
        # What the window keeps, with what a rewrite would lose: a comment and Latin-1 bytes.
        original = (b"; kept by hand\n[Ergo]\nDefault=1\nPort=caf\xe9 (COM9)\n\n"
                    b"[SerialPorts]\nCOM7=" + numbered.encode() + b"\nCOM9=/dev/caf\xe9\n")
        write(path, original)

        def first_lines(worker):
            """Runs of one worker, each on a fresh path: all virtual ports, or all devices
            (links to the worker's own terminal, which one run at a time may open)."""
            terminal = self.terminal() if worker % 2 == 0 else None
            lines = []
            for run in range(worker, RUNS, WORKERS):
                if terminal is None:
                    link = os.path.join(home, f"virtual{run}")
                    out, err = self.run_headless(home, "--virtual", link)
                    self.assertEqual(out[0], link)
                    out = out[1:]
                else:
                    device = os.path.join(home, f"device{run}")
                    os.symlink(terminal, device)
                    out, err = self.run_headless(home, "--device", device)
                self.assertEqual(err, [])
                lines.append(out[0])
            return lines

        with ThreadPoolExecutor(WORKERS) as pool:
            lines = [line for worker in pool.map(first_lines, range(WORKERS)) for line in worker]
        self.assertEqual(len(lines), RUNS)
        self.assertEqual(set(lines), {OPENED.format(1)})
        # A device the window has numbered keeps the window's number.
        out, _ = self.run_headless(home, "--device", numbered)
        self.assertEqual(out[0], OPENED.format(7))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), original)
        self.assertEqual(os.listdir(os.path.dirname(path)), ["trevano.conf"])

    def test_headless_says_when_the_settings_cannot_be_read(self):
        home = self.make_home()
        path = settings_file(home)
        garbage = random.Random(5).randbytes(64 * 1024)
        write(path, garbage)
        out, err = self.run_headless(home, "--device", self.terminal())
        self.assertEqual(out[0], OPENED.format(1))
        self.assertEqual(err, [f"trevano: cannot read the settings in {path}: not a settings "
                               "file; what cannot be read keeps its default"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), garbage)


if __name__ == "__main__":
    main()
