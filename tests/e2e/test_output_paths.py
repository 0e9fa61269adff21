"""Where the real binary writes its files: never over its own inputs or one output over another,
and never through a link or into a file that another user planted in a shared folder."""

import os
import stat
import unittest

from station import TrevanoTestCase, main

# A user other than the one who runs the tests, to plant links and files.
OTHER_UID = 65534


class OutputPaths(TrevanoTestCase):
    def start_headless(self, home, *args):
        return self.start("--headless", "--virtual", os.path.join(home, "station"), *args,
                          home=home)

    def assertRefused(self, program, code, said):
        self.assertEqual(program.wait(), code)
        self.assertEqual(program.err.next(), "trevano: " + said)
        self.assertEqual(program.out.rest(), [])
        self.assertFalse(os.path.lexists(os.path.join(program.home, "station")))

    def test_an_output_over_an_input_or_another_output_is_refused_and_nothing_is_touched(self):
        home = self.make_home()
        scenario = os.path.join(home, "s.trv")
        recording = os.path.join(home, "rec.jsonl")
        for path, text in ((scenario, "hr 120\n"), (recording, "{}\n")):
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
        os.symlink(scenario, os.path.join(home, "to-s.trv"))
        new = os.path.join(home, "new")
        socket = os.path.join(home, "control")
        cases = [
            (["--scenario", scenario, "--events", scenario], "--scenario and --events", scenario),
            (["--scenario", scenario, "--report", scenario], "--scenario and --report", scenario),
            (["--scenario", scenario, "--report", os.path.join(home, "to-s.trv")],
             "--scenario and --report", os.path.join(home, "to-s.trv")),
            (["--replay", recording, "--events", recording], "--replay and --events", recording),
            (["--replay", recording, "--report", "rec.jsonl"], "--replay and --report",
             recording),
            (["--report", new, "--events", os.path.join(home, ".", "new")],
             "--events and --report", new),
            # What the program makes at its start: a file there would keep it from starting.
            (["--events", os.path.join(home, "station")], "--virtual and --events",
             os.path.join(home, "station")),
            (["--report", "station.lock"], "the lock file of --virtual and --report",
             os.path.join(home, "station.lock")),
            (["--control", socket, "--events", socket], "--control and --events", socket),
            (["--control", socket, "--report", socket], "--control and --report", socket),
        ]
        for args, options, path in cases:
            with self.subTest(args=args):
                before = {p: os.stat(p) for p in (scenario, recording)}
                program = self.start("--headless", "--virtual", os.path.join(home, "station"),
                                     *args, home=home, cwd=home)
                self.assertRefused(program, 2, f"{options} name the same file: {path}")
                for p, stat in before.items():
                    self.assertEqual((os.stat(p).st_mtime_ns, os.stat(p).st_size),
                                     (stat.st_mtime_ns, stat.st_size))
                for made in (new, socket, os.path.join(home, "station.lock")):
                    self.assertFalse(os.path.lexists(made))

    def test_a_report_never_replaces_a_device_a_fifo_or_a_file_of_another_user(self):
        home = self.make_home()
        fifo = os.path.join(home, "fifo")
        os.mkfifo(fifo)
        os.symlink(fifo, os.path.join(home, "to-fifo"))
        planted = []
        if os.geteuid() == 0:
            # What `--report /dev/null` would do to the system's own, tried on a copy.
            os.mknod(os.path.join(home, "null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            shared = os.path.join(home, "shared")
            os.mkdir(shared)
            os.chmod(shared, 0o1777)
            theirs = os.path.join(shared, "report.xml")
            with open(theirs, "w", encoding="utf-8") as file:
                file.write("theirs\n")
            os.chmod(theirs, 0o666)
            os.chown(theirs, OTHER_UID, OTHER_UID)
            planted = [("null", "not a regular file"),
                       ("shared/report.xml", "the file belongs to another user")]
        before = {name: os.lstat(os.path.join(home, name))
                  for name in ["fifo", "to-fifo"] + [name for name, _ in planted]}
        for name, reason in [("fifo", "not a regular file"),
                             ("to-fifo", "not a regular file")] + planted:
            with self.subTest(name=name):
                path = os.path.join(home, name)
                self.assertRefused(self.start_headless(home, "--report", path), 1,
                                   f"cannot write the report: {path}: {reason}")
                for other, was in before.items():
                    now = os.lstat(os.path.join(home, other))
                    self.assertEqual((now.st_ino, now.st_mode, now.st_uid),
                                     (was.st_ino, was.st_mode, was.st_uid), other)

    def test_a_refused_report_leaves_the_events_file_as_it_was(self):
        home = self.make_home()
        events = os.path.join(home, "keep.jsonl")
        with open(events, "w", encoding="utf-8") as file:
            file.write('{"keep":1}\n')
        report = os.path.join(home, "nowhere", "report.xml")
        self.assertRefused(self.start_headless(home, "--events", events, "--report", report), 1,
                           f"cannot write the report: {report}: No such file or directory")
        with open(events, encoding="utf-8") as file:
            self.assertEqual(file.read(), '{"keep":1}\n')

    def test_a_relative_path_is_walked_as_the_system_walks_it(self):
        home = self.make_home()
        target = os.path.join(home, "data", "a", "b")
        os.makedirs(target)
        os.symlink(target, os.path.join(home, "to-b"))

        # ".." after a link of our own leaves the link's target, as for every other program.
        program = self.start("--headless", "--virtual", os.path.join(home, "station"),
                             "--events", "to-b/../events.jsonl", "--report", "to-b/../r.xml",
                             home=home, cwd=home)
        self.assertEqual(program.out.next(), os.path.join(home, "station"))
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertEqual(sorted(os.listdir(os.path.join(home, "data", "a"))),
                         ["b", "events.jsonl", "r.xml"])
        self.assertFalse(os.path.lexists(os.path.join(home, "events.jsonl")))
        self.assertFalse(os.path.lexists(os.path.join(home, "r.xml")))

        # A final slash names a folder: never a file made in its place, nor a link replaced.
        for option, what in (("--events", "events"), ("--report", "report")):
            for given in ("to-b/", "new/", "./"):
                with self.subTest(option=option, given=given):
                    program = self.start("--headless", "--virtual",
                                         os.path.join(home, "station"), option, given,
                                         home=home, cwd=home)
                    path = os.path.join(home, given.removeprefix("./"))
                    self.assertRefused(program, 1,
                                       f"cannot write the {what}: {path}: Is a directory")
                    self.assertEqual(os.readlink(os.path.join(home, "to-b")), target)
                    self.assertFalse(os.path.lexists(os.path.join(home, "new")))
                    self.assertEqual(os.listdir(target), [])

    @unittest.skipUnless(os.geteuid() == 0, "planting as another user needs root")
    def test_a_planted_link_or_file_in_a_shared_folder_is_refused_and_its_target_unchanged(self):
        home = self.make_home()
        shared = os.path.join(home, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        ours = os.path.join(home, "ours")
        os.mkdir(ours)
        important = os.path.join(ours, "important")
        with open(important, "w", encoding="utf-8") as file:
            file.write("ours\n")
        planted_link = os.path.join(shared, "run")
        os.symlink(ours, planted_link)
        os.lchown(planted_link, OTHER_UID, OTHER_UID)
        planted_file = os.path.join(shared, "events.jsonl")
        with open(planted_file, "w", encoding="utf-8") as file:
            file.write("theirs\n")
        os.chmod(planted_file, 0o666)
        os.chown(planted_file, OTHER_UID, OTHER_UID)
        link_said = f"{planted_link} is a link of another user in a shared folder: not followed"
        cases = [
            (["--events", os.path.join(planted_link, "important")],
             f"cannot write the events: {planted_link}/important: {link_said}"),
            (["--events", os.path.join(planted_link, "..", "ours", "x")],
             f"cannot write the events: {planted_link}/../ours/x: {link_said}"),
            (["--report", os.path.join(planted_link, "report.xml")],
             f"cannot write the report: {planted_link}/report.xml: {link_said}"),
            (["--events", planted_file],
             f"cannot write the events: {planted_file}: the file belongs to another user"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                self.assertRefused(self.start_headless(home, *args), 1, said)
                self.assertEqual(sorted(os.listdir(ours)), ["important"])
                for path, text in ((important, "ours\n"), (planted_file, "theirs\n")):
                    with open(path, encoding="utf-8") as file:
                        self.assertEqual(file.read(), text)

        # A link of our own in the same folder is followed, as before.
        os.symlink(ours, os.path.join(shared, "mine"))
        events = os.path.join(shared, "mine", "events.jsonl")
        program = self.start_headless(home, "--events", events)
        self.assertEqual(program.out.next(), os.path.join(home, "station"))
        program.word("quit")
        self.assertEqual(program.wait(), 0)
        self.assertTrue(os.path.getsize(os.path.join(ours, "events.jsonl")) > 0)


if __name__ == "__main__":
    main()
