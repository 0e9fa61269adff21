"""A station on the printed path gets byte-exact replies in both dialects; the values move with
the tick."""

import re

from station import (STAMP, TrevanoTestCase, escaped, lcg_draws, main, measurement_results,
                     scale)

# No tick comes during these tests, so every value is known.
NO_TICK = ("--tick-ms", "600000")


class Dialects(TrevanoTestCase):
    def exchange(self, program, station, command, reply):
        self.assertEqual(station.ask(command, len(reply)), reply)
        self.assertLog(program, "Recv", escaped(command))
        self.assertLog(program, "Send", f"{escaped(reply)}({len(reply)} bytes)")

    def test_p10_replies(self):
        for model, name, identity in [(0, "Ergoline2.4K P10", b"V02.04.03\r"),
                                      (1, "Ergosana4.8K P10", b"0900P10V243\r")]:
            with self.subTest(model=model):
                program, path = self.start_virtual("--model", str(model), *NO_TICK, model=name)
                station = self.open_station(path)
                for command, reply in [(b"I\r", identity), (b"B\r", b"B000\r"),
                                       (b"D\r", b"n000\r"), (b"H\r", b"H000\r"),
                                       (b"O\r", b"O999\r"), (b"U\r", b"U999\r")]:
                    self.exchange(program, station, command, reply)
                # Set commands answer nothing: the next bytes are the query's reply.
                station.send(b"W100\r")
                self.assertLog(program, "Recv", "W100\\r")
                self.exchange(program, station, b"B\r", b"B025\r")
                station.send(b"F\r")
                self.assertLog(program, "Recv", "F\\r")
                self.exchange(program, station, b"B\r", b"B000\r")

    def test_p3_replies(self):
        program, path = self.start_virtual("--model", "2", *NO_TICK, model="Ergometrics2.4K P3")
        station = self.open_station(path)
        self.exchange(program, station, b"I\r", b"0900P03V243\r")
        # "X" waits for its load line, then echoes the load.
        station.send(b"X\r")
        self.assertLog(program, "Recv", "X\\r")
        station.send(b"100\r")
        self.assertLog(program, "Recv", "X\\r")
        self.assertLog(program, "Send", "100\\r\\n(5 bytes)")
        self.assertEqual(station.receive(5), b"100\r\n")
        for command, reply in [(b"W\r", b"025\r\n"), (b"D\r", b"n000\r"), (b"H\r", b"H000\r"),
                               (b"M\r", b"NR:00,SYST:999mmHg,DIAST:999mmHg,Puls:000/min\r")]:
            self.exchange(program, station, command, reply)
        station.send(b"F\r")
        self.assertLog(program, "Recv", "F\\r")
        self.exchange(program, station, b"W\r", b"000\r\n")

    def test_received_bytes_stay_visible_on_one_line(self):
        program, path = self.start_virtual(*NO_TICK)
        station = self.open_station(path)
        # No command letter among them: logged as one "Recv" line and dropped.
        station.send(b"\x01\x7f\x80\x9f\xe9\\\t\r\n")
        program.out.expect(STAMP + re.escape(" - Recv: \\x01\\x7F\\x80\\x9Fé\\\\\\t\\r\\n"))
        self.exchange(program, station, b"I\r", b"V02.04.03\r")

    def test_load_ramps_with_the_tick(self):
        program, path = self.start_virtual("--tick-ms", "5")
        station = self.open_station(path)
        station.send(b"W100\r")
        self.assertLog(program, "Recv", "W100\\r")
        up = [int(r[1:4]) for r in station.poll(b"B\r", 5, lambda r: r == b"B100\r")]
        self.assertEqual(up, sorted(up))
        self.assertLessEqual(set(up), {25, 50, 75, 100})
        # At 25 W or less the actual load is kept and ramps down from there.
        station.send(b"W10\r")
        self.assertLog(program, "Recv", "W10\\r")
        down = [int(r[1:4]) for r in station.poll(b"B\r", 5, lambda r: r == b"B010\r")]
        self.assertEqual(down, sorted(down, reverse=True))
        self.assertLessEqual(set(down), {100, 75, 50, 25, 10})

    def test_station_starts_a_whole_measurement(self):
        seed = 20261215
        program, path = self.start_virtual("--tick-ms", "2", "--seed", str(seed))
        station = self.open_station(path)
        station.send(b"S\r")
        self.assertLog(program, "Recv", "S\\r")
        replies = station.poll(b"O\r", 5, lambda r: r != b"O999\r")
        systolic = int(replies[-1][1:4])
        diastolic = int(station.ask(b"U\r", 5)[1:4])
        # The results are the seeded source's, for however many ticks came before the "S".
        possible = {measurement_results(seed, ticks) for ticks in range(5000)}
        self.assertIn((systolic, diastolic), possible)

    def test_first_heart_rate_comes_from_the_seed(self):
        seed = 4242
        # Renewed in the first tick and again in the sixth: a wide window to see the first.
        program, path = self.start_virtual("--tick-ms", "300", "--seed", str(seed))
        station = self.open_station(path)
        replies = station.poll(b"H\r", 5, lambda r: r != b"H000\r")
        expected = scale(70, 50, next(lcg_draws(seed)))
        self.assertEqual(replies[-1], b"H%03d\r" % expected)


if __name__ == "__main__":
    main()
