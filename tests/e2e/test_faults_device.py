"""Faults of what stands behind the line: a device that vanishes, a run killed without clean-up,
and link paths that belong to someone else."""

import os
import re
import signal

from faults_support import FaultTestCase, cpu_seconds, drain, settings_file
from station import Station, main

NO_TICK = ("--tick-ms", "600000")
IDENTITY = b"V02.04.03\r"
LOST = "串口设备已断开，串口已关闭!"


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


if __name__ == "__main__":
    main()
