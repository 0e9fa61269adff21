"""Floods against the real binary, with the measurements of bench/control_flood.py: control
clients that write without pause slow neither the station's replies nor the tick, and a station
that asks without pause under a long delay does not make memory grow."""

import os
import sys

import station
from station import TrevanoTestCase, main

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import control_flood  # noqa: E402  (found through the line above)

CLIENTS = 14
QUERIES = 300
TICK_WINDOW_S = 2.0
# The figures themselves, within 2 x of the quiet ones, are for bench/control_flood.py. Here the
# bounds are loose: the flood keeps the program busy, and on a shared two-core machine with many
# busy processes a busy program waits for a core (seen: 89 % of the time, a median of 24 ms and
# 27 ticks a second of 99 at a load average of 16). A control socket that runs a client's lines in
# bursts, as it once did, is far beyond them: a reply took 1.9 s and 0.3 ticks a second ran.
MEDIAN_SLACK_S = 0.05
TICKS_SHARE = 0.1
STATION_FLOOD_S = 3.0
# About 10 MiB at the start; before the held replies were bounded, 3 s of this flood took it
# past 40 MiB, and it stayed there.
RSS_BOUND_KIB = 32 * 1024
RSS_GROWTH_AFTER_KIB = 4 * 1024
DROPPED = " - Fault: 4096 replies held back already, reply dropped"


class ControlFlood(TrevanoTestCase):
    def setUp(self):
        self.program = control_flood.Program(station.BINARY, self.make_home())
        self.addCleanup(self.program.end)
        self.station = control_flood.Station(self.program.port)
        self.addCleanup(self.station.close)

    def test_writing_clients_slow_neither_the_station_nor_the_tick(self):
        quiet_times, quiet_rate = control_flood.measure(self.program, self.station, QUERIES,
                                                        TICK_WINDOW_S)
        flood, ready_at = control_flood.start_flood(self.program.control, CLIENTS)
        try:
            loaded_times, loaded_rate = control_flood.measure(self.program, self.station,
                                                              QUERIES, TICK_WINDOW_S)
        finally:
            replies_a_second = control_flood.stop_flood(flood, ready_at)
        quiet, loaded = (control_flood.percentile(times, 0.5) for times in (quiet_times,
                                                                            loaded_times))
        figures = (f"reply median {1000 * quiet:.3f} ms quiet, {1000 * loaded:.3f} ms loaded; "
                   f"{quiet_rate:.1f} ticks/s quiet, {loaded_rate:.1f} loaded; "
                   f"{replies_a_second:.0f} control replies/s")
        self.assertLess(loaded, 2 * quiet + MEDIAN_SLACK_S, figures)
        self.assertGreater(loaded_rate, TICKS_SHARE * quiet_rate, figures)
        self.assertGreater(replies_a_second, 1000, figures)

    def test_held_replies_under_a_flood_stay_bounded_and_their_memory_goes_back(self):
        before, highest, after, sent = control_flood.held_replies_memory(
            self.program, self.station, STATION_FLOOD_S)
        figures = (f"VmRSS {before} KiB before, {highest} KiB at most, {after} KiB after; "
                   f"{sent} queries")
        self.assertGreater(sent, 4096, figures)
        self.assertLess(highest, RSS_BOUND_KIB, figures)
        self.assertLess(after, before + RSS_GROWTH_AFTER_KIB, figures)
        # The replies past the bound are dropped, each with its "Fault" line.
        self.program.end()
        with open(self.program.log.name, encoding="utf-8") as log:
            lines = log.read().splitlines()
        dropped = [at for at, line in enumerate(lines) if line.endswith(DROPPED)]
        self.assertGreater(len(dropped), 0)
        self.assertRegex(lines[dropped[0] + 1], r" - Send: B\d{3}\\r\(0 bytes\)$")


if __name__ == "__main__":
    main()
