"""Steering the real binary: the control socket, standard input, scenario files, pinned values,
a clock that stops, and faults on the line, seen from a station on the virtual port."""

import errno
import json
import os
import re
import select
import signal
import socket
import time

from station import STAMP, TIMEOUT, Station, TrevanoTestCase, main

NO_TICK = ("--tick-ms", "600000")


class Client:
    """One connection to the control socket; one reply line per line sent."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self.reply()

    def reply(self):
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError(f"connection closed; pending: {self.buffer!r}")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def status(self):
        reply = self.send("status")
        assert reply.startswith("ok "), reply
        return json.loads(reply[3:])

    def close(self):
        self.sock.close()


class Control(TrevanoTestCase):
    def start_controlled(self, *args, model="Ergoline2.4K P10", scenario=None):
        home = self.make_home()
        path = os.path.join(home, "station")
        control = os.path.join(home, "control")
        if scenario is not None:
            args += ("--scenario", os.path.join(home, "scenario.txt"))
            with open(args[-1], "w", encoding="utf-8") as file:
                file.write(scenario)
        program = self.start("--headless", "--virtual", path, "--control", control, *args,
                             home=home)
        self.assertEqual(program.out.next(), path)
        program.out.expect(re.escape(f"串口已经打开({model},COM") + r"\d+\)!")
        client = Client(control)
        self.addCleanup(client.close)
        return program, self.open_station(path), client, control

    def assertSilent(self, station, seconds=0.3):
        ready, _, _ = select.select([station.fd], [], [], seconds)
        self.assertEqual(ready, [], "the station got bytes it should not have")

    def test_pinned_values_show_in_the_replies_of_both_dialects(self):
        program, station, client, _ = self.start_controlled(*NO_TICK, "--mounted")
        self.assertEqual(client.send("hr 185"), "ok")
        self.assertEqual(station.ask(b"H\r", 5), b"H185\r")
        self.assertEqual(client.send("cadence 0"), "ok")
        self.assertEqual(station.ask(b"D\r", 5), b"n000\r")
        program.out.expect(STAMP + re.escape(" - Ctrl: hr 185"))
        program.out.expect(STAMP + re.escape(" - Ctrl: cadence 0"))
        state = client.status()
        self.assertEqual(state["pinned"], {"heartRate": 185, "cadence": 0, "bp": None})
        self.assertEqual((state["heartRate"], state["cadence"], state["mounted"]), (185, 0, True))

        program, station, client, _ = self.start_controlled(*NO_TICK, "--model", "2",
                                                            model="Ergometrics2.4K P3")
        client.send("hr 42")
        self.assertEqual(station.ask(b"M\r", 46),
                         b"NR:00,SYST:999mmHg,DIAST:999mmHg,Puls:042/min\r")

    def test_pinned_and_failed_measurement_results(self):
        for pin, systolic, diastolic in (("bp 210/105", b"O210\r", b"U105\r"),
                                         ("bp none", b"O999\r", b"U999\r")):
            with self.subTest(pin):
                program, station, client, _ = self.start_controlled("--tick-ms", "2")
                self.assertEqual(client.send(pin), "ok")
                self.assertEqual(client.send("measure"), "ok")
                self.assertEqual(client.send("measure"),
                                 "error: a measurement is running already")
                deadline = time.monotonic() + TIMEOUT
                while client.status()["measuring"]:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
                self.assertEqual(station.ask(b"O\r", 5), systolic)
                self.assertEqual(station.ask(b"U\r", 5), diastolic)

    def test_paused_clock_and_steps_give_the_same_run_twice(self):
        def run():
            program, station, client, _ = self.start_controlled(
                "--seed", "9", "--mounted", "--tick-ms", "1", scenario="pause\n")
            station.send(b"W150\r")
            # Set commands are not answered: a query shows the load was taken.
            self.assertEqual(station.ask(b"B\r", 5), b"B025\r")
            replies = []
            for _ in range(12):
                self.assertEqual(client.send("step 3"), "ok")
                replies += [station.ask(b"B\r", 5), station.ask(b"H\r", 5),
                            station.ask(b"D\r", 5)]
            state = client.status()
            self.assertTrue(state["paused"])
            self.assertEqual(state["tick"], 36)
            time.sleep(0.05)
            self.assertEqual(client.status()["tick"], 36, "paused means no ticks")
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(), 0)
            return replies

        first = run()
        self.assertEqual(first, run())
        self.assertIn(b"B150\r", first)

    def test_faults_on_the_line(self):
        program, station, client, _ = self.start_controlled(*NO_TICK)
        self.assertEqual(client.send("mute on"), "ok")
        station.send(b"B\r")
        self.assertSilent(station)
        self.assertEqual(client.send("mute off"), "ok")
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")

        self.assertEqual(client.send("delay 300"), "ok")
        began = time.monotonic()
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
        self.assertGreaterEqual(time.monotonic() - began, 0.29)
        self.assertEqual(client.send("delay 0"), "ok")

        self.assertEqual(client.send("drop 100"), "ok")
        station.send(b"H\r")
        self.assertSilent(station)
        self.assertEqual(client.send("drop 0"), "ok")

        self.assertEqual(client.send("corrupt 100"), "ok")
        reply = station.ask(b"B\r", 5)
        self.assertEqual(sum(a != b for a, b in zip(reply, b"B000\r")), 1, reply)
        self.assertEqual(client.send("faults off"), "ok")
        self.assertEqual(client.status()["faults"],
                         {"mute": False, "delayMs": 0, "dropPercent": 0, "corruptPercent": 0})

        self.assertEqual(client.send("noise 50"), "ok")
        self.assertEqual(len(station.receive(50)), 50)
        self.assertSilent(station)
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
        program.out.expect(STAMP + re.escape(" - Fault: muted, reply not sent"))
        program.out.expect(STAMP + re.escape(" - Send: B000\\r(0 bytes)"))

    def test_hangup_is_seen_by_the_station_and_the_port_comes_back(self):
        program, station, client, _ = self.start_controlled(*NO_TICK)
        path = client.status()["port"]["path"]
        self.assertEqual(client.send("hangup 1"), "ok")
        ready, _, _ = select.select([station.fd], [], [], TIMEOUT)
        self.assertEqual(ready, [station.fd])
        try:
            self.assertEqual(os.read(station.fd, 16), b"")
        except OSError as error:
            self.assertEqual(error.errno, errno.EIO)
        station.close()
        deadline = time.monotonic() + TIMEOUT
        while not client.status()["port"]["open"]:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        again = self.open_station(path)
        self.assertEqual(again.ask(b"I\r", 10), b"V02.04.03\r")

    def test_two_clients_at_once_and_every_error_path(self):
        program, station, client, control = self.start_controlled(*NO_TICK)
        other = Client(control)
        self.addCleanup(other.close)
        for line, reply in (("hr 130", "ok"), ("hr 301", None), ("hr", None), ("jump", None),
                            ("tick 0", None), ("tick 3600001", None), ("tick 3600000", "ok"),
                            ("bp 120/", None), ("  # a comment", "ok")):
            got = client.send(line)
            if reply is None:
                self.assertTrue(got.startswith("error: "), got)
            else:
                self.assertEqual(got, reply)
            self.assertTrue(other.send("status").startswith("ok {"))
        self.assertEqual(client.status()["heartRate"], 130)

        other.sock.sendall(b"x" * 5000 + b"\n")
        self.assertEqual(other.reply(), "error: line longer than 4096 bytes")
        self.assertEqual(other.sock.recv(16), b"")
        self.assertEqual(station.ask(b"B\r", 5), b"B000\r")

    def test_standard_input_speaks_the_same_language(self):
        program, path = self.start_virtual(*NO_TICK)
        station = self.open_station(path)
        program.word("hr 99")
        program.err.expect("trevano: heart rate pinned at 99 bpm")
        self.assertEqual(station.ask(b"H\r", 5), b"H099\r")
        program.word("hr 999")
        program.err.expect(r"trevano: hr: .*")
        program.word("status")
        state = json.loads(program.err.expect(r"trevano: (\{.*\})")[1])
        self.assertEqual(state["pinned"]["heartRate"], 99)

    def test_standard_input_takes_lines_as_long_as_the_socket_and_refuses_longer_ones_whole(self):
        program, path = self.start_virtual(*NO_TICK)
        station = self.open_station(path)
        too_long = "trevano: line longer than 4096 bytes"
        cases = [
            # Past 1 KiB, where a tail that reads as a command must not run.
            ("#" + "x" * 1023 + "quit", []),
            ("#" + "x" * 5000 + "quit", [too_long]),
            ("hr 93" + " " * (4096 - 5), ["trevano: heart rate pinned at 93 bpm"]),
            ("hr 94" + " " * (4096 - 5) + "\r", ["trevano: heart rate pinned at 94 bpm"]),
            ("hr 95" + " " * (4097 - 5), [too_long]),
            ("x" * 100_000 + "\nhr 96", [too_long, "trevano: heart rate pinned at 96 bpm"]),
        ]
        for rate, (line, answers) in enumerate(cases, start=60):
            with self.subTest(line=line[:12], length=len(line)):
                program.word(line)
                # The next line is taken as it is, and nothing came before its answer.
                program.word(f"hr {rate}")
                expected = [*answers, f"trevano: heart rate pinned at {rate} bpm"]
                self.assertEqual([program.err.next() for _ in expected], expected)
                self.assertEqual(station.ask(b"H\r", 5), b"H%03d\r" % rate)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.err.rest(), [])

    def test_noise_is_acknowledged_as_the_log_tells_what_went_out(self):
        program, path = self.start_virtual(*NO_TICK)
        # A station that has the line open but does not read takes only what fits its side.
        self.open_station(path)
        for count in (5, 65536):
            with self.subTest(count=count):
                program.word(f"noise {count}")
                sent = int(program.out.expect(
                    STAMP + re.escape(" - Fault: noise sent (") + rf"(\d+) of {count} bytes\)")[1])
                acknowledgement = program.err.next()
                if count == 5:
                    self.assertEqual(sent, count)
                    self.assertEqual(acknowledgement, "trevano: 5 random bytes sent")
                else:
                    self.assertLess(sent, count)
                    self.assertEqual(acknowledgement,
                                     f"trevano: {sent} of {count} random bytes sent")

    def test_a_scenario_drives_a_stress_test(self):
        home = self.make_home()
        scenario = os.path.join(home, "stress.txt")
        with open(scenario, "w", encoding="utf-8") as file:
            file.write("# a stress test at a fast tick\n"
                       "mount\n"
                       "hr 80\n"
                       "at 0:10 hr 110\n"
                       "at 0:20 hr 140\n"
                       "at 25 bp 230/110\n"
                       "at 25 measure\n"
                       "at 2:00 quit\n")
        path = os.path.join(home, "station")
        program = self.start("--headless", "--virtual", path, "--scenario", scenario,
                             "--tick-ms", "20", home=home)
        self.assertEqual(program.out.next(), path)
        station = self.open_station(path)
        rates = []
        while not rates or rates[-1] != b"H140\r":
            rates.append(station.ask(b"H\r", 5))
        self.assertEqual(rates, sorted(rates), "the heart rate only climbs")
        self.assertLessEqual(set(rates), {b"H080\r", b"H110\r", b"H140\r"})
        results = station.poll(b"O\r", 5, lambda reply: reply != b"O999\r")
        self.assertEqual(results[-1], b"O230\r")
        self.assertEqual(program.wait(), 0)
        program.out.rest()
        ctrl = [re.sub(STAMP, "T", line) for line in program.out.seen if " - Ctrl: " in line]
        self.assertEqual(ctrl, ["T - Ctrl: mount", "T - Ctrl: hr 80", "T - Ctrl: hr 110",
                                "T - Ctrl: hr 140", "T - Ctrl: bp 230/110", "T - Ctrl: measure",
                                "T - Ctrl: quit"])

    def test_refused_starts(self):
        home = self.make_home()
        taken = os.path.join(home, "taken")
        with open(taken, "w", encoding="utf-8") as file:
            file.write("not a socket")
        program = self.start("--headless", "--virtual", os.path.join(home, "station"),
                             "--control", taken, home=home)
        self.assertEqual(program.wait(), 1)
        program.err.expect(r"trevano: .*" + re.escape(taken) + r".*")
        with open(taken, encoding="utf-8") as file:
            self.assertEqual(file.read(), "not a socket")

        bad = os.path.join(home, "bad.txt")
        with open(bad, "w", encoding="utf-8") as file:
            file.write("hr 100\n\nat 5 hr 400\n")
        program = self.start("--headless", "--virtual", os.path.join(home, "station2"),
                             "--scenario", bad, home=home)
        self.assertEqual(program.wait(), 2)
        program.err.expect(re.escape(bad + ":3: ") + r"hr: .*")
        self.assertFalse(os.path.lexists(os.path.join(home, "station2")))


if __name__ == "__main__":
    main()
