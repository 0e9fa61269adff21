"""Scenario files as tests of a station: pytest collects scenario_*.trv, runs each once against
the station of the trevano_station setting, and makes each expectation an item that fails with
its reason."""

import sys

pytest_plugins = ["pytester"]

PLUGIN = ("-p", "trevano.pytest_plugin", "-p", "no:cacheprovider", "--trevano-tick-ms", "200")

SCENARIO = """\
# the station under test must
expect station H every 5          # poll the heart rate
at 0 expect station W0 within 8   # start at no load
expect no station W>200 for 5     # never ask for more than 200 W
at 10 quit
"""

# A station that sets a load first and then, when "good", polls the heart rate until the port
# goes away.
STATION = """\
import os, sys, time, tty
port, behaviour = sys.argv[1], sys.argv[2]
fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
try:
    os.write(fd, b"W000\\r" if behaviour == "good" else b"W250\\r")
    while True:
        if behaviour == "good":
            os.write(fd, b"H\\r")
            reply = b""
            while not reply.endswith(b"\\r"):
                reply += os.read(fd, 64) or b"\\r"
        time.sleep(0.01)
except OSError:
    pass  # the run has ended and taken the port with it
"""

NAMES = ["station H every 5 [line 2]", "station W0 within 8 [line 3]",
         "no station W>200 for 5 [line 4]"]


def station_project(pytester, behaviour):
    pytester.makefile(".trv", scenario_station=SCENARIO)
    pytester.makepyfile(station=STATION)
    pytester.makeini(f"[pytest]\ntrevano_station = {sys.executable} station.py {{port}} "
                     f"{behaviour}\n")


def test_a_station_that_behaves_well_passes_each_expectation(pytester):
    station_project(pytester, "good")
    result = pytester.runpytest_subprocess(*PLUGIN, "-v")
    result.assert_outcomes(passed=3)
    result.stdout.fnmatch_lines([f"*scenario_station.trv::{name} PASSED*".replace("[", "[[]")
                                 for name in NAMES])


def test_a_station_that_misbehaves_fails_each_with_its_reason(pytester):
    station_project(pytester, "bad")
    result = pytester.runpytest_subprocess(*PLUGIN)
    result.assert_outcomes(failed=3)
    # Each failure's report is the reason alone, under the item's name.
    result.stdout.fnmatch_lines([
        "_* station H every 5 [[]line 2[]] _*",
        "no H came within 5 (simulated) of it being set; no H came at all",
        "_* station W0 within 8 [[]line 3[]] _*",
        "nothing matching W0 came within 8 (simulated); 1 other W came, the last W250 at tick 0, *",
        "_* no station W>200 for 5 [[]line 4[]] _*",
        "W250 came at tick 0, * after it was set",
    ])


def test_without_a_station_every_item_says_how_to_name_one(pytester):
    pytester.makefile(".trv", scenario_station=SCENARIO)
    result = pytester.runpytest_subprocess(*PLUGIN)
    result.assert_outcomes(failed=3)
    assert result.stdout.str().count("no station to test: set trevano_station") == 3


def test_a_station_that_dies_at_start_is_one_failure_with_its_status_and_stderr(pytester):
    pytester.makefile(".trv", scenario_station=SCENARIO)
    pytester.makepyfile(station="import sys\n"
                                "print('station: no such option --port', file=sys.stderr)\n"
                                "sys.exit(4)\n")
    pytester.makeini(f"[pytest]\ntrevano_station = {sys.executable} station.py {{port}}\n")
    result = pytester.runpytest_subprocess(*PLUGIN)
    result.assert_outcomes(failed=1, skipped=2)
    result.stdout.fnmatch_lines([
        "*the station * ended with exit status 4 before it opened the port; its standard error:",
        "    station: no such option --port",
    ])


TRIGGERED = """\
on station W expect station H within 5   # poll the heart rate once the load is set
at 10 quit
"""


def test_a_trigger_line_is_a_test_that_fails_when_any_firing_failed(pytester):
    for behaviour, outcome in (("good", {"passed": 1}), ("bad", {"failed": 1})):
        pytester.makefile(".trv", scenario_station=TRIGGERED)
        pytester.makepyfile(station=STATION)
        pytester.makeini(f"[pytest]\ntrevano_station = {sys.executable} station.py {{port}} "
                         f"{behaviour}\n")
        result = pytester.runpytest_subprocess(*PLUGIN, "-v")
        result.assert_outcomes(**outcome)
        result.stdout.fnmatch_lines(["*scenario_station.trv::station H within 5 [[]line 1[]]*"])
        if behaviour == "bad":
            result.stdout.fnmatch_lines(["nothing matching H came within 5 (simulated)*"])


SLOW_START = """\
at 0 expect station W0 within 3   # 0.6 s at a tick of 200 ms
at 5 quit
"""


def test_a_scenarios_time_starts_when_its_station_opens_the_port(pytester):
    # The station under test takes longer to start than the expectation gives it.
    pytester.makefile(".trv", scenario_station=SLOW_START)
    pytester.makepyfile(station="import time\n"
                                "time.sleep(1.5)\n" + STATION)
    pytester.makeini(f"[pytest]\ntrevano_station = {sys.executable} station.py {{port}} good\n")
    result = pytester.runpytest_subprocess(*PLUGIN)
    result.assert_outcomes(passed=1)
