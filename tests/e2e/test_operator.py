"""The operator's words on standard input, and a station that comes and goes."""

import re
import signal

from station import TrevanoTestCase, main, measurement_results

NO_TICK = ("--tick-ms", "600000")


class Operator(TrevanoTestCase):
    def test_words_act_and_end_of_input_is_not_quit(self):
        program, path = self.start_virtual(*NO_TICK)
        station = self.open_station(path)
        steps = [
            ("mount", "rider mounted", b"D\r", b"n060\r"),
            ("mount", "the rider is on the bicycle already", b"D\r", b"n060\r"),
            ("dismount", "rider dismounted", b"D\r", b"n000\r"),
            ("dismount", "no rider on the bicycle", b"D\r", b"n000\r"),
            ("measure", "measurement started", b"O\r", b"O999\r"),
            ("measure", "a measurement is running already", b"U\r", b"U999\r"),
            ("", None, None, None),
            ("jump", "unknown command 'jump' (commands: mount dismount measure quit hr cadence bp "
             "pause resume step tick mute delay drop corrupt noise hangup faults rider expect on "
             "line pace status)",
             None, None),
        ]
        for word, answer, command, reply in steps:
            program.word(word)
            if answer is not None:
                program.err.expect("trevano: " + re.escape(answer))
            if command is not None:
                self.assertEqual(station.ask(command, len(reply)), reply)
        program.end_input()
        self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        # The blank line drew no complaint.
        self.assertEqual(program.err.rest(), [])

    def test_mounted_from_the_start(self):
        program, path = self.start_virtual("--mounted", *NO_TICK)
        station = self.open_station(path)
        self.assertEqual(station.ask(b"D\r", 5), b"n060\r")

    def test_measure_word_runs_a_whole_measurement(self):
        seed = 77
        program, path = self.start_virtual("--model", "2", "--tick-ms", "2", "--seed", str(seed),
                                           model="Ergometrics2.4K P3")
        station = self.open_station(path)
        program.word("measure")
        program.err.expect("trevano: measurement started")
        pattern = rb"NR:00,SYST:(\d{3})mmHg,DIAST:(\d{3})mmHg,Puls:(\d{3})/min\r"
        reply = station.poll(b"M\r", 46, lambda r: b"SYST:999" not in r)[-1]
        match = re.fullmatch(pattern, reply)
        self.assertIsNotNone(match, reply)
        results = (int(match[1]), int(match[2]))
        self.assertIn(results, {measurement_results(seed, ticks) for ticks in range(5000)})
        self.assertTrue(70 <= int(match[3]) <= 120)

    def test_station_closes_and_reopens(self):
        program, path = self.start_virtual(*NO_TICK)
        station = self.open_station(path)
        # Quick: the next station opens before Trevano has seen the last one hang up.
        for quick in [False, True, False, True]:
            self.assertEqual(station.ask(b"I\r", 10), b"V02.04.03\r")
            self.assertEqual(station.ask(b"B\r", 5), b"B000\r")
            if quick:
                program.signal(signal.SIGSTOP)
            station.close()
            station = self.open_station(path)
            if quick:
                program.signal(signal.SIGCONT)
        self.assertEqual(station.ask(b"H\r", 5), b"H000\r")


if __name__ == "__main__":
    main()
