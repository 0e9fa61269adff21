"""One simulated hour of the soak with faults (bench/soak_faults.py): a station polling without
pause while the line is muted, delayed, dropped, corrupted, flooded with noise and hung up, every
reply held to the fault active when it was made, memory and descriptors flat."""

import os
import subprocess
import sys
import unittest

import station
from station import main

SOAK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                    "soak_faults.py")


class SoakWithFaults(unittest.TestCase):
    def test_one_simulated_hour(self):
        run = subprocess.run([sys.executable, "-B", SOAK, station.BINARY, "--minutes", "60"],
                             capture_output=True, text=True, timeout=180)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("soak with faults: held", run.stdout)


if __name__ == "__main__":
    main()
