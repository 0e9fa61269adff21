"""Every way the program ends: quit, signals, bad arguments, paths and devices it cannot use."""

import fcntl
import itertools
import os
import pwd
import re
import resource
import shutil
import signal
import subprocess
import termios
import threading
import time

import station as e2e
from faults_support import FaultTestCase, drain, foreign_folder, settings_file, wait_until
from station import STAMP, TIMEOUT, Station, environment, main

NO_TICK = ("--tick-ms", "600000")
CLOSED = "串口成功关闭!"
ENDING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


class Exits(FaultTestCase):
    def test_quit_and_signals_close_the_port_and_remove_the_link(self):
        for how in ["quit", *ENDING_SIGNALS]:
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
                self.assertFalse(os.path.lexists(path + ".lock"))
                self.assertEqual(program.err.rest(), [])

    def test_the_end_of_the_process_of_exit_with_ends_the_run(self):
        # The watched process is not Trevano's parent: whatever started it, its end counts.
        for how in ["exits", "is killed"]:
            with self.subTest(how=how), subprocess.Popen(["cat"], stdin=subprocess.PIPE,
                                                         stdout=subprocess.DEVNULL) as watched:
                program, path = self.start_virtual(*NO_TICK, "--exit-with", str(watched.pid))
                if how == "exits":
                    watched.stdin.close()
                else:
                    watched.kill()
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.out.rest()[-1], CLOSED)
                self.assertFalse(os.path.lexists(path))
                self.assertFalse(os.path.lexists(path + ".lock"))
                self.assertEqual(program.err.rest(), [])

    def test_exit_with_a_process_that_is_not_running_exits_1(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        home = self.make_home()
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, "--exit-with", str(gone.pid),
                             home=home)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.out.rest(), [])
        self.assertEqual(program.err.rest(),
                         [f"trevano: cannot follow process {gone.pid}: No such process"])
        self.assertFalse(os.path.lexists(path))

    def test_a_burst_of_signals_still_ends_with_0(self):
        for mode in ["headless", "window"]:
            with self.subTest(mode=mode):
                if mode == "headless":
                    program, path = self.start_virtual(*NO_TICK)
                else:
                    program = self.start(QT_QPA_PLATFORM="offscreen")
                    self.wait_catching(program, signal.SIGHUP)
                sent = 0
                # Until it has ended; poll() reaps only then, so the number stays its own.
                for number in itertools.cycle(ENDING_SIGNALS):
                    if program.proc.poll() is not None:
                        break
                    os.kill(program.proc.pid, number)
                    sent += 1
                self.assertGreater(sent, len(ENDING_SIGNALS))
                self.assertEqual(program.wait(), 0)
                if mode == "headless":
                    self.assertFalse(os.path.lexists(path))

    def test_a_signal_ends_the_run_while_nobody_reads_standard_output(self):
        # Once the log has filled the pipe; and while it fills it, so that the signal may be
        # handled before the run comes to wait.
        cases = itertools.product(ENDING_SIGNALS, ["full", "filling"])
        for number, moment in cases:
            with self.subTest(signal=number, moment=moment):
                home = self.make_home()
                path = os.path.join(home, "station")
                reader, writer = os.pipe()
                self.addCleanup(os.close, reader)
                size = fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ)
                program = self.start("--headless", "--virtual", path, *NO_TICK, home=home,
                                     stdout=writer)
                os.close(writer)
                wait_until(lambda: os.path.islink(path), "the link")
                station = self.open_station(path)
                # Far more log than the pipe holds: the run waits for a reader that never comes.
                station.send(b"B\r" * 4000)
                waiting = bytearray(4)

                def pipe_full():
                    fcntl.ioctl(reader, termios.FIONREAD, waiting)
                    return int.from_bytes(waiting, "little") > size * 3 // 4

                if moment == "full":
                    wait_until(pipe_full, "a full pipe")
                program.signal(number)
                self.assertEqual(program.wait(), 0)
                self.assertFalse(os.path.lexists(path))
                self.assertFalse(os.path.lexists(path + ".lock"))

    def start_unread(self):
        """Headless with standard output on a pipe that the test reads only when it says so."""
        home = self.make_home()
        path = os.path.join(home, "station")
        reader, writer = os.pipe()
        program = self.start("--headless", "--virtual", path, *NO_TICK, home=home, stdout=writer)
        os.close(writer)
        out = os.fdopen(reader, "rb")
        self.addCleanup(out.close)
        wait_until(lambda: os.path.islink(path), "the link")
        return program, self.open_station(path), out

    def assertExchangesInOrder(self, lines, queries):
        """The log of `queries` "B\\r" queries: each one's "Recv" line, then its "Send" line."""
        kinds = [match[1] for line in lines if (match := re.match(STAMP + " - (Recv|Send): ", line))]
        self.assertEqual(kinds, ["Recv", "Send"] * queries)
        self.assertEqual(lines[-1], CLOSED)

    def test_a_reader_that_falls_behind_holds_up_no_reply(self):
        program, station, out = self.start_unread()
        queries = 4000
        # Far more log than the pipe holds, while nobody reads it.
        for _ in range(queries // 100):
            station.send(b"B\r" * 100)
            self.assertEqual(len(station.receive(500)), 500)
        waiting = bytearray(4)
        fcntl.ioctl(out.fileno(), termios.FIONREAD, waiting)
        self.assertGreater(int.from_bytes(waiting, "little"),
                           fcntl.fcntl(out.fileno(), fcntl.F_GETPIPE_SZ) // 2)
        program.word("quit")
        lines = out.read().decode().splitlines()
        self.assertEqual(program.wait(), 0)
        self.assertExchangesInOrder(lines, queries)
        self.assertEqual(program.err.rest(), [])

    def test_a_full_queue_waits_for_the_reader_and_says_so_once(self):
        program, station, out = self.start_unread()
        # About 55 bytes of log each: more than the 16 MiB the program queues for its reader.
        queries, burst = 330_000, 1000
        answered = []

        def station_asks():
            for _ in range(queries // burst):
                station.send(b"B\r" * burst)
                answered.append(len(station.receive(5 * burst, timeout=60)))

        asking = threading.Thread(target=station_asks, daemon=True)
        asking.start()
        self.assertEqual(program.err.next(timeout=60),
                         "trevano: standard output is not read: the simulator waits for its reader")
        # It waits for its reader now, so the station waits for its replies.
        waited = len(answered)
        time.sleep(0.5)
        self.assertEqual(len(answered), waited)
        self.assertLess(waited, queries // burst)
        lines = []
        for line in out:
            lines.append(line.decode().rstrip("\n"))
            if len(lines) == 2 * queries + 2:
                break
        asking.join(timeout=TIMEOUT)
        self.assertEqual(answered, [5 * burst] * (queries // burst))
        program.word("quit")
        lines += out.read().decode().splitlines()
        self.assertEqual(program.wait(), 0)
        self.assertExchangesInOrder(lines, queries)
        self.assertEqual(program.err.rest(), [])

    def test_closed_standard_descriptors_are_reopened_on_dev_null(self):
        for closing, closed in [("<&-", [0]), (">&-", [1]), ("<&- >&- 2>&-", [0, 1, 2])]:
            with self.subTest(closing=closing):
                home = self.make_home()
                path = os.path.join(home, "station")
                program = self.start("--headless", "--virtual", path, *NO_TICK, home=home,
                                     closing=closing)
                wait_until(lambda: os.path.islink(path), "the link")
                station = self.open_station(path)
                self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
                for fd in closed:
                    self.assertEqual(os.readlink(f"/proc/{program.proc.pid}/fd/{fd}"),
                                     "/dev/null")
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)
                self.assertFalse(os.path.lexists(path))
                if 2 not in closed:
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

    def test_a_file_size_limit_is_a_told_failure_not_a_death_by_signal(self):
        limit = 4096

        def small_files():
            # Left to the program: by default SIGXFSZ would end it with nothing said.
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)

        for full in ["events", "standard output"]:
            with self.subTest(full=full):
                home = self.make_home()
                link = os.path.join(home, "station")
                events = os.path.join(home, "events.jsonl")
                log = os.path.join(home, "log")
                with open(log, "wb") as out:
                    program = self.start("--headless", "--virtual", link, *NO_TICK,
                                         *(["--events", events] if full == "events" else []),
                                         home=home,
                                         stdout=subprocess.PIPE if full == "events" else out,
                                         before=small_files)
                wait_until(lambda: os.path.islink(link), "the link")
                station = self.open_station(link)
                # Far more log and events than the limit holds.
                station.send(b"B\r" * 200)
                if full == "events":
                    self.assertEqual(len(station.receive(5 * 200)), 5 * 200)
                    program.word("quit")
                self.assertEqual(program.wait(), 1)
                said = program.err.rest()
                if full == "events":
                    self.assertRegex(said[-1], r"^trevano: cannot write the events: .*: File too "
                                               r"large \(\d+ events lost\)$")
                else:
                    self.assertEqual(said, ["trevano: standard output cannot be written: "
                                            "File too large"])
                    with open(log, "rb") as out:
                        self.assertTrue(out.read().endswith(b"\n"), "the log ends mid-line")
                self.assertFalse(os.path.lexists(link))
                self.assertFalse(os.path.lexists(link + ".lock"))

    def test_every_thread_has_the_stop_signals_blocked(self):
        home = self.make_home()
        link = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", link, *NO_TICK, "--events",
                             os.path.join(home, "events.jsonl"), home=home)
        self.assertEqual(program.out.next(), link)
        station = self.open_station(link)
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        stops = sum(1 << (number - 1) for number in ENDING_SIGNALS)
        tasks = f"/proc/{program.proc.pid}/task"

        def threads():
            """Per thread: whether it waits in sigwait, and whether it blocks the stop signals."""
            seen = []
            for task in os.listdir(tasks):
                try:
                    with open(os.path.join(tasks, task, "wchan")) as f:
                        waiting_in = f.read()
                    with open(os.path.join(tasks, task, "status")) as f:
                        blocked = next(int(line.split()[1], 16) for line in f
                                       if line.startswith("SigBlk:"))
                except FileNotFoundError:
                    continue
                seen.append((task, waiting_in == "do_sigtimedwait", blocked & stops == stops))
            return seen

        # The watcher's own thread takes them in sigwait, which unblocks them while it waits; no
        # other thread (the events file's writer among them) is ever interrupted by one. A busy
        # machine may catch the watcher between two waits, so it is looked for until it waits.
        snapshots = []

        def watcher_waits():
            snapshots.append(threads())
            return any(waits for _, waits, _ in snapshots[-1])

        wait_until(watcher_waits, "the signal watcher's wait")
        for seen in snapshots:
            self.assertEqual([task for task, waits, blocks in seen if not waits and not blocks], [])
            self.assertLessEqual(sum(waits for _, waits, _ in seen), 1)
        self.assertGreater(len(os.listdir(tasks)), 2)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)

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

    def test_without_xdg_runtime_dir_the_default_path_is_made_quietly(self):
        # Qt's fallback, "runtime-<user>" in the temporary folder, made private when missing; a
        # normal run says nothing on standard error about the variable.
        home = self.make_home()
        tmp = os.path.join(home, "tmp")
        os.mkdir(tmp)
        program = self.start("--headless", *NO_TICK, home=home, XDG_RUNTIME_DIR=None, TMPDIR=tmp)
        folder = os.path.join(tmp, "runtime-" + pwd.getpwuid(os.geteuid()).pw_name)
        path = program.out.next()
        self.assertEqual(path, os.path.join(folder, "trevano-tty"))
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.err.rest(), [])

    def test_without_a_private_runtime_folder_there_is_no_default_path(self):
        home = self.make_home()
        runtime = os.path.join(home, "runtime")
        foreign_folder(runtime)
        # Qt's own fallback, "runtime-<user>" in the temporary folder, belongs to somebody else too.
        tmp = os.path.join(home, "tmp")
        os.mkdir(tmp)
        foreign_folder(os.path.join(tmp, "runtime-" + pwd.getpwuid(os.geteuid()).pw_name))
        env = dict(XDG_RUNTIME_DIR=runtime, TMPDIR=tmp)
        root_before = sorted(os.listdir("/"))

        program = self.start("--headless", *NO_TICK, home=home, **env)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.out.rest(), [])
        self.assertEqual(program.err.rest()[-1],
                         "trevano: no private runtime folder for the virtual port "
                         "($XDG_RUNTIME_DIR is not set or not usable); give its path with "
                         "--virtual PATH")

        window = self.start(home=home, QT_QPA_PLATFORM="offscreen", **env)
        self.wait_catching(window, signal.SIGTERM)
        window.signal(signal.SIGTERM)
        self.assertEqual(window.wait(), 0)
        self.assertIn("trevano: no private runtime folder ($XDG_RUNTIME_DIR is not set or not "
                      "usable): the list offers no virtual port", window.err.rest())
        self.assertEqual(sorted(os.listdir("/")), root_before)

    def test_relative_paths_are_taken_from_the_folder_the_program_starts_in(self):
        home = self.make_home()
        socat = self.make_socat(home)
        program = self.start("--headless", "--device", "device", *NO_TICK, home=home, cwd=home)
        program.out.expect(re.escape("串口已经打开(Ergoline2.4K P10,COM") + r"\d+\)!")
        station = self.open_station(socat.station)
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        program.word("quit")
        self.assertEqual(program.wait(), 0)

        # The window lists the same device, and saves its number under the absolute path.
        window = self.start("--device", "device", home=home, cwd=home,
                            QT_QPA_PLATFORM="offscreen")
        self.wait_catching(window, signal.SIGTERM)
        self.wait_settled(window)
        window.signal(signal.SIGTERM)
        self.assertEqual(window.wait(), 0)
        with open(settings_file(home), encoding="utf-8") as f:
            saved = re.findall(r"^COM\d+=(.*)$", f.read(), re.MULTILINE)
        self.assertIn(socat.ours, saved)
        self.assertNotIn("device", saved)

        home_link = os.path.join(home, "ergo")
        program = self.start("--headless", "--virtual", "ergo", *NO_TICK, home=home, cwd=home)
        self.assertEqual(program.out.next(), home_link)
        program.word("quit")
        self.assertEqual(program.wait(), 0)

    def test_bad_arguments_exit_2_with_the_usage(self):
        cases = [
            (["--headless", "--model", "3"], "--model needs a whole number from 0 to 2, not '3'"),
            (["--headless", "--tick-ms", "0"],
             "--tick-ms needs a whole number from 1 to 3600000, not '0'"),
            (["--headless", "--tick-ms", "3600001"],
             "--tick-ms needs a whole number from 1 to 3600000, not '3600001'"),
            (["--headless", "--device", "/dev/null", "--virtual", "/tmp/x"],
             "--device and --virtual exclude each other"),
            (["--headless", "stray"], "unexpected argument 'stray'"),
            (["--seed", "5"], "--seed needs --headless"),
            (["--language", "fr"], "--language needs zh or en, not 'fr'"),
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

    def test_window_in_english_for_one_run_saves_no_language(self):
        # The English texts are built into the program: a missing translation would say so.
        home = self.make_home()
        window = self.start("--language", "en", home=home, QT_QPA_PLATFORM="offscreen")
        self.wait_catching(window, signal.SIGTERM)
        self.wait_settled(window)
        window.signal(signal.SIGTERM)
        self.assertEqual(window.wait(), 0)
        self.assertEqual(window.err.rest(), [])
        with open(settings_file(home), encoding="utf-8") as f:
            self.assertNotIn("Language", f.read())

    def test_window_without_a_display_says_how_to_run_headless(self):
        no_display = dict(DISPLAY="", WAYLAND_DISPLAY="", QT_QPA_PLATFORM="")
        program = self.start(**no_display)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.err.rest(),
                         ["trevano: no display for the window; --headless runs without one"])
        program = self.start("--bogus", **no_display)
        self.assertEqual(program.wait(), 2)
        self.assertEqual(program.err.rest()[0], "trevano: unknown option --bogus")

    def test_window_without_its_module_exits_1_and_headless_still_runs(self):
        # The program copied alone, as an incomplete installation leaves it.
        home = self.make_home()
        lonely = os.path.join(home, "trevano")
        shutil.copy(e2e.BINARY, lonely)
        env = environment(home, QT_QPA_PLATFORM="offscreen")
        window = subprocess.run([lonely], capture_output=True, env=env, timeout=TIMEOUT)
        self.assertEqual(window.returncode, 1)
        self.assertRegex(window.stderr.decode(),
                         r"^trevano: cannot load the window: .*trevano-window\.so")
        headless = subprocess.run([lonely, "--headless", "--virtual", os.path.join(home, "port"),
                                   "--tick-ms", "600000"], input=b"quit\n", capture_output=True,
                                  env=env, timeout=TIMEOUT)
        self.assertEqual(headless.returncode, 0, headless.stderr)
        self.assertEqual(headless.stdout.decode().splitlines()[0], os.path.join(home, "port"))

    def test_help_and_version(self):
        program = self.start("--help")
        self.assertEqual(program.wait(), 0)
        help_text = "\n".join(program.out.rest())
        for needle in ["--headless", "--virtual PATH", "--tick-ms", "--language zh|en", "measure",
                       "Exit status"]:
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
