"""Every way the program ends: quit, signals, bad arguments, paths and devices it cannot use."""

import os
import re
import signal

from station import Station, TrevanoTestCase, main

NO_TICK = ("--tick-ms", "600000")
CLOSED = "串口成功关闭!"


class Exits(TrevanoTestCase):
    def test_quit_and_signals_close_the_port_and_remove_the_link(self):
        for how in ["quit", signal.SIGINT, signal.SIGTERM]:
            with self.subTest(how=how):
                program, path = self.start_virtual(*NO_TICK)
                station = self.open_station(path)
                self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
                if how == "quit":
                    program.word("quit")
                else:
                    program.signal(how)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.out.rest()[-1], CLOSED)
                self.assertFalse(os.path.lexists(path))
                self.assertEqual(program.err.rest(), [])

    def test_closed_output_ends_the_run_and_removes_the_link(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        reader, writer = os.pipe()
        program = self.start("--headless", "--virtual", path, *NO_TICK, home=home, stdout=writer)
        os.close(writer)
        with os.fdopen(reader, "rb") as out:
            self.assertEqual(out.readline(), path.encode() + b"\n")
        station = self.open_station(path)
        station.send(b"I\r")
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.err.rest(), ["trevano: standard output is closed"])
        self.assertFalse(os.path.lexists(path))

    def test_default_path_is_in_the_runtime_folder(self):
        home = self.make_home()
        program = self.start("--headless", *NO_TICK, home=home)
        path = program.out.next()
        self.assertEqual(os.path.dirname(path), home)
        self.assertTrue(os.path.islink(path))
        station = self.open_station(path)
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        self.assertFalse(os.path.lexists(path))

    def test_bad_arguments_exit_2_with_the_usage(self):
        cases = [
            (["--headless", "--model", "3"], "--model needs a whole number from 0 to 2, not '3'"),
            (["--headless", "--tick-ms", "0"],
             "--tick-ms needs a whole number from 1 to 2147483647, not '0'"),
            (["--headless", "--device", "/dev/null", "--virtual", "/tmp/x"],
             "--device and --virtual exclude each other"),
            (["--headless", "stray"], "unexpected argument 'stray'"),
            (["--seed", "5"], "--seed needs --headless"),
            # Qt's own options can only be told apart once the window's application exists.
            (["--bogus"], "unknown option --bogus"),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                program = self.start(*args, QT_QPA_PLATFORM="offscreen")
                self.assertEqual(program.wait(), 2)
                self.assertEqual(program.out.rest(), [])
                err = program.err.rest()
                self.assertEqual(err[0], "trevano: " + error)
                self.assertTrue(any(line.startswith("Usage: trevano") for line in err), err)

    def test_window_without_a_display_says_how_to_run_headless(self):
        no_display = dict(DISPLAY="", WAYLAND_DISPLAY="", QT_QPA_PLATFORM="")
        program = self.start(**no_display)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.err.rest(),
                         ["trevano: no display for the window; --headless runs without one"])
        program = self.start("--bogus", **no_display)
        self.assertEqual(program.wait(), 2)
        self.assertEqual(program.err.rest()[0], "trevano: unknown option --bogus")

    def test_help_and_version(self):
        program = self.start("--help")
        self.assertEqual(program.wait(), 0)
        help_text = "\n".join(program.out.rest())
        for needle in ["--headless", "--virtual PATH", "--tick-ms", "measure", "Exit status"]:
            self.assertIn(needle, help_text)
        program = self.start("--version")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.out.rest(), ["Trevano 1.0.0.1"])

    def test_taken_path_is_refused_and_left_alone(self):
        home = self.make_home()
        other = os.path.join(home, "other")
        with open(other, "w") as f:
            f.write("someone's file\n")
        file_path = os.path.join(home, "file")
        with open(file_path, "w") as f:
            f.write("keep me\n")
        link_to_file = os.path.join(home, "link-to-file")
        os.symlink(other, link_to_file)
        dangling = os.path.join(home, "dangling")
        os.symlink("/nonexistent/tty", dangling)
        folder = os.path.join(home, "folder")
        os.mkdir(folder)

        def state(path):
            if os.path.islink(path):
                return ("link", os.readlink(path))
            if os.path.isdir(path):
                return ("folder", sorted(os.listdir(path)))
            with open(path) as f:
                return ("file", f.read())

        for path in [file_path, link_to_file, dangling, folder]:
            with self.subTest(path=os.path.basename(path)):
                before = state(path)
                program = self.start("--headless", "--virtual", path, *NO_TICK, home=home)
                self.assertEqual(program.wait(), 1)
                self.assertEqual(program.out.rest(), [])
                err = program.err.rest()
                self.assertTrue(err and err[0].startswith("trevano: cannot open") and path in err[0],
                                err)
                self.assertEqual(state(path), before)
        self.assertEqual(state(other), ("file", "someone's file\n"))

    def test_link_left_by_a_killed_run_is_taken_over(self):
        home = self.make_home()
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, *NO_TICK, home=home)
        self.assertEqual(program.out.next(), path)
        program.signal(signal.SIGKILL)
        program.wait()
        self.assertTrue(os.path.islink(path))
        program = self.start("--headless", "--virtual", path, *NO_TICK, home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertFalse(os.path.lexists(path))

    def test_device_is_opened_and_its_loss_ends_the_run(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, slave)
        device = os.ttyname(slave)
        program = self.start("--headless", "--device", device, "--model", "1", *NO_TICK)
        program.out.expect(re.escape("串口已经打开(Ergosana4.8K P10,COM") + r"\d+\)!")
        station = Station.on_descriptor(master)
        self.assertEqual(station.ask(b"I\r", 12), b"0900P10V243\r")
        station.close()
        program.out.expect(re.escape("串口设备已断开，串口已关闭!"))
        self.assertEqual(program.wait(), 1)
        program.err.expect(re.escape(f"trevano: the device {device} went away"))

    def test_device_that_cannot_be_opened_exits_1(self):
        program = self.start("--headless", "--device", "/nonexistent/tty", *NO_TICK)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.out.rest(), [])
        self.assertTrue(program.err.next().startswith("trevano: cannot open /nonexistent/tty"))


if __name__ == "__main__":
    main()
