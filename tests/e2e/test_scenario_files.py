"""Scenario files at their limits, on the real binary: long timelines of steps run to their end,
and what is not a scenario file is refused at once, headless and in the window."""

import os

from station import TrevanoTestCase, main

LIMIT = 16 * 1024 * 1024
WINDOW = {"QT_QPA_PLATFORM": "offscreen"}


def write(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return path


class ScenarioFiles(TrevanoTestCase):
    def assertNothingLeft(self, *paths):
        for path in paths:
            self.assertFalse(os.path.lexists(path), path)

    def test_long_timelines_of_steps_run_to_their_end(self):
        every_tick = "".join(f"at {tick} step 1\n" for tick in range(1, 20_001))
        cases = [
            ("a step at every tick", every_tick + "at 20001 quit\n", ["step 1"] * 20_000),
            ("every step due at once", "at 0 step\n" * 9_000 + "at 9000 quit\n", ["step"] * 9_000),
        ]
        for name, text, steps in cases:
            with self.subTest(name):
                home = self.make_home()
                path = os.path.join(home, "station")
                control = os.path.join(home, "control")
                scenario = write(os.path.join(home, "steps.scn"), text)
                program = self.start("--headless", "--virtual", path, "--control", control,
                                     "--scenario", scenario, "--tick-ms", "10", home=home)
                self.assertEqual(program.wait(), 0)
                ctrl = [line.split(" - Ctrl: ", 1)[1] for line in program.out.rest()
                        if " - Ctrl: " in line]
                self.assertEqual(ctrl, [*steps, "quit"])
                self.assertEqual(program.err.rest(), [])
                self.assertNothingLeft(path, path + ".lock", control)

    def test_only_regular_files_up_to_16_mib_are_read_and_the_rest_refused_at_once(self):
        home = self.make_home()
        fifo = os.path.join(home, "fifo.scn")
        os.mkfifo(fifo)
        larger = os.path.join(home, "larger.scn")
        with open(larger, "wb") as file:
            file.truncate(LIMIT + 1)
        # As large as allowed: one long comment, then the end of the run.
        largest = write(os.path.join(home, "largest.scn"), "#" * (LIMIT - 6) + "\nquit\n")
        self.assertEqual(os.path.getsize(largest), LIMIT)
        cases = [
            (home, 2, f"{home}: a folder, not a scenario file"),
            # Nobody writes to it: reading it would wait forever.
            (fifo, 2, f"{fifo}: a FIFO, not a scenario file"),
            ("/dev/zero", 2, "/dev/zero: a device, not a scenario file"),
            (larger, 2, f"{larger}: larger than 16 MiB, too large for a scenario file"),
            (largest, 0, None),
        ]
        link = os.path.join(home, "station")
        for mode, args, env in (("headless", ("--headless", "--virtual", link), {}),
                                ("window", (), WINDOW)):
            for scenario, code, error in cases:
                with self.subTest(mode=mode, scenario=scenario):
                    program = self.start(*args, "--scenario", scenario, home=home, **env)
                    self.assertEqual(program.wait(), code)
                    if error is not None:
                        self.assertEqual(program.err.rest(), [error])
                        self.assertEqual(program.out.rest(), [])
                    self.assertNothingLeft(link)


if __name__ == "__main__":
    main()
