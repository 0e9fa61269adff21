"""The physiological rider in the real binary: a stress test with rising load at a fast tick,
seen by a station on the virtual port."""

import os
import re
import time

from station import TIMEOUT, TrevanoTestCase, main
from test_control import Client

STAGE_TICKS = 180  # three minutes of the rider's time
LOADS = (50, 100, 150)


class Rider(TrevanoTestCase):
    def start_rider(self, *args):
        home = self.make_home()
        path = os.path.join(home, "station")
        control = os.path.join(home, "control")
        program = self.start("--headless", "--virtual", path, "--control", control, "--seed", "5",
                             "--mounted", *args, home=home)
        self.assertEqual(program.out.next(), path)
        program.out.expect(re.escape("串口已经打开(Ergoline2.4K P10,COM") + r"\d+\)!")
        client = Client(control)
        self.addCleanup(client.close)
        return self.open_station(path), client

    def wait_for_tick(self, client, tick):
        deadline = time.monotonic() + TIMEOUT
        while client.status()["tick"] < tick:
            self.assertLess(time.monotonic(), deadline, f"tick {tick} never came")
            time.sleep(0.01)

    def test_heart_rate_and_systolic_climb_stage_by_stage(self):
        station, client = self.start_rider("--rider", "physio", "--tick-ms", "5")
        self.assertEqual(client.status()["rider"]["model"], "physio")
        start = client.status()["tick"]
        heart_rates, systolics = [], []
        for stage, load in enumerate(LOADS):
            station.send(b"W%d\r" % load)
            stage_start = start + stage * STAGE_TICKS
            # The station measures in the stage's last minute, as protocols do.
            self.wait_for_tick(client, stage_start + 120)
            station.send(b"S\r")
            # The start is posted: the old result may answer once more before it clears.
            station.poll(b"O\r", 5, lambda r: r == b"O999\r")
            replies = station.poll(b"O\r", 5, lambda r: r != b"O999\r")
            systolics.append(int(replies[-1][1:4]))
            self.wait_for_tick(client, stage_start + STAGE_TICKS)
            heart_rates.append(int(station.ask(b"H\r", 5)[1:4]))
        self.assertEqual(heart_rates, sorted(heart_rates), heart_rates)
        self.assertGreater(heart_rates[0], 85, "the first stage lifts the heart rate from rest")
        for lower, higher in zip(heart_rates, heart_rates[1:]):
            self.assertGreater(higher - lower, 10, heart_rates)
        for lower, higher in zip(systolics, systolics[1:]):
            self.assertGreater(higher - lower, 5, systolics)
        self.assertTrue(120 < systolics[0] < systolics[-1] < 200, systolics)

    def test_rider_command_switches_and_status_shows_it(self):
        station, client = self.start_rider("--tick-ms", "600000")
        self.assertEqual(client.status()["rider"], "uniform")
        self.assertEqual(client.send("rider physio age=60 bp=140/90 response=hypertensive"), "ok")
        self.assertEqual(client.status()["rider"],
                         {"model": "physio", "age": 60, "weight": 75, "rest": 70, "fitness": 200,
                          "bp": "140/90", "response": "hypertensive"})
        self.assertTrue(client.send("rider physio age=7").startswith("error: rider: expected age"))
        station.send(b"W150\r")
        deadline = time.monotonic() + TIMEOUT
        while client.status()["setLoad"] != 150:
            self.assertLess(time.monotonic(), deadline, "the load never came")
        self.assertEqual(client.send("step 600"), "ok")
        self.assertGreater(int(station.ask(b"H\r", 5)[1:4]), 130)
        self.assertEqual(client.send("rider uniform"), "ok")
        self.assertEqual(client.status()["rider"], "uniform")


if __name__ == "__main__":
    main()
