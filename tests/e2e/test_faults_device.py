"""Faults of what stands behind the line: a device that vanishes, a run killed without clean-up,
and link paths that belong to someone else."""

import os
import re
import signal

from faults_support import FaultTestCase, cpu_seconds, drain, settings_file, wait_until
from station import Station, main

NO_TICK = ("--tick-ms", "600000")
IDENTITY = b"V02.04.03\r"
LOST = "串口设备已断开，串口已关闭!"


def process_state(pid):
    """R, S, T (stopped) ... as /proc shows it."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class DeviceFaults(FaultTestCase):
    def test_a_vanished_device_is_closed_and_logged_once(self):
        socat = self.make_socat(self.make_home())
        program = self.start("--headless", "--device", socat.ours, *NO_TICK)
        program.out.expect(re.escape("串口已经打开(Ergoline2.4K P10,COM") + r"\d+\)!")
        station = self.open_station(socat.station)
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
        program.out.expect(r".* - Send: B000\\r\(5 bytes\)")

        before = cpu_seconds(program.proc.pid)
        socat.kill()
        program.out.expect(re.escape(LOST))
        # The run ends on the loss; wait without reaping, to read the processor time it used.
        os.waitid(os.P_PID, program.proc.pid, os.WEXITED | os.WNOWAIT)
        self.assertLess(cpu_seconds(program.proc.pid) - before, 0.2)
        self.assertEqual(program.wait(), 1)
        # One line for the loss and nothing after it; raising DTR and RTS, which a
        # pseudo-terminal refuses, drew no complaint.
        self.assertEqual(program.out.rest(), [])
        self.assertEqual(program.err.rest(),
                         [f"trevano: the device {os.path.abspath(socat.ours)} went away"])

    def test_the_link_of_a_killed_run_is_replaced_and_never_points_at_another_terminal(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, *NO_TICK, home=home)
        self.assertEqual(program.out.next(), path)
        old_terminal = os.readlink(path)
        # A headless run saves no settings, so none can be left half saved.
        self.assertFalse(os.path.lexists(os.path.dirname(settings_file(home))))
        program.signal(signal.SIGKILL)
        program.wait()
        self.assertEqual(os.readlink(path), old_terminal)

        # Someone else's terminal takes the freed number, as the kernel hands out the lowest.
        others = []
        for _ in range(20):
            master, slave = os.openpty()
            others.append((master, slave))
            self.addCleanup(os.close, master)
            self.addCleanup(os.close, slave)
            if os.ttyname(slave) == old_terminal:
                break
        foreign = {os.ttyname(slave) for _, slave in others}

        program = self.start("--headless", "--virtual", path, *NO_TICK, home=home)
        self.assertEqual(program.out.next(), path)
        self.assertNotIn(os.readlink(path), foreign)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"I\r", len(IDENTITY)), IDENTITY)
        for master, _ in others:
            self.assertEqual(drain(master), b"")

        # A second run on the same path while this one lives is refused and changes nothing.
        second = self.start("--headless", "--virtual", path, *NO_TICK, home=home)
        self.assertEqual(second.wait(), 1)
        self.assertIn("is the virtual port of another running program", second.err.next())
        self.assertEqual(station.ask(b"I\r", len(IDENTITY)), IDENTITY)
        self.assertIdle(program)
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertFalse(os.path.lexists(path))

    def test_a_link_to_a_terminal_in_use_is_left_alone(self):
        # Files, folders, links to files and dangling links: test_exits.py.
        home = self.make_home()
        # A clean run on the same path before leaves nothing that would make socat's link ours.
        program = self.start("--headless", "--virtual", os.path.join(home, "device"), *NO_TICK,
                             home=home)
        program.out.next()
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(os.listdir(home), [])
        socat = self.make_socat(home)
        link = os.lstat(socat.ours)
        target = os.readlink(socat.ours)
        program = self.start("--headless", "--virtual", socat.ours, *NO_TICK, home=home)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.out.rest(), [])
        err = program.err.rest()
        self.assertTrue(err and err[0].startswith(f"trevano: cannot open the virtual port at {socat.ours}"), err)
        self.assertEqual(os.lstat(socat.ours).st_ino, link.st_ino)
        self.assertEqual(os.readlink(socat.ours), target)
        self.assertFalse(os.path.exists(socat.ours + ".lock"))
        # socat still carries bytes between its two ends.
        ours = Station(socat.ours)
        self.addCleanup(ours.close)
        station = self.open_station(socat.station)
        station.send(b"B\r")
        self.assertEqual(ours.receive(2), b"B\r")

    def test_a_path_taken_during_a_hang_up_is_reported_and_left_alone(self):
        def plant_file(path):
            with open(path, "w", encoding="utf-8") as file:
                file.write("somebody else's")

            def still_theirs():
                with open(path, encoding="utf-8") as file:
                    self.assertEqual(file.read(), "somebody else's")
            return still_theirs

        def plant_link(path):
            os.symlink("/dev/null", path)
            return lambda: self.assertEqual(os.readlink(path), "/dev/null")

        def start_another(path):
            other = self.start("--headless", "--virtual", path, *NO_TICK)
            self.assertEqual(other.out.next(), path)
            station = self.open_station(path)
            return lambda: self.assertEqual(station.ask(b"I\r", len(IDENTITY)), IDENTITY)

        cases = [
            (plant_file, "exists and is not a link of this program"),
            (plant_link, "exists and is not a link of this program"),
            (start_another, "is the virtual port of another running program"),
        ]
        for plant, reason in cases:
            with self.subTest(plant.__name__):
                program, path = self.start_virtual(*NO_TICK)
                program.word("hangup 2")
                program.err.expect(re.escape("trevano: line dropped; the port comes back in 2 s"))
                # Stopped, it cannot come back before the path is taken.
                program.signal(signal.SIGSTOP)
                try:
                    wait_until(lambda: process_state(program.proc.pid) == "T", "the stop")
                    self.assertFalse(os.path.lexists(path))
                    still_theirs = plant(path)
                finally:
                    program.signal(signal.SIGCONT)
                self.assertEqual(program.wait(), 1)
                self.assertEqual(program.err.rest(), [
                    f"trevano: the port did not come back after the hang-up: {path} {reason}"])
                self.assertEqual(program.out.rest()[-1], LOST)
                still_theirs()
                if plant is not start_another:
                    self.assertFalse(os.path.lexists(path + ".lock"))

    def test_a_device_another_program_holds_is_said_to_be_in_use(self):
        socat = self.make_socat(self.make_home())
        holder = self.start("--headless", "--device", socat.ours, *NO_TICK)
        holder.out.expect(re.escape("串口已经打开(Ergoline2.4K P10,COM") + r"\d+\)!")
        second = self.start("--headless", "--device", socat.ours, *NO_TICK)
        self.assertEqual(second.wait(), 1)
        self.assertEqual(second.err.rest(),
                         [f"trevano: cannot open {os.path.abspath(socat.ours)}: "
                          "in use by another program"])
        holder.word("quit")
        self.assertEqual(holder.wait(), 0)


if __name__ == "__main__":
    main()
