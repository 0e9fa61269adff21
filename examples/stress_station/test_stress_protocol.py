"""Our station's stress protocol against a simulated ergometer.

Trevano ticks every 10 ms, so a protocol second takes 10 ms and a 3-minute stage 1.8 s. The
rider's body is steered through Trevano's control commands: a heart rate that climbs with the
load, the cuff's results, a rider who stops pedalling; and so is the line: a muted ergometer, a
pulled cable."""

import pytest

from station import Station, StressTest

SECONDS = 0.01  # one protocol second at a tick of 10 ms

pytestmark = pytest.mark.trevano(tick_ms=10, mounted=True, seed=7)


@pytest.fixture
def station(trevano):
    station = Station(trevano.port)
    yield station
    station.close()


def heart_rate_for(load):
    return 70 + load * 2 // 5


def climbing_rider(trevano, pressure_at=None):
    """A rider whose heart rate climbs with the load and whose blood pressure is normal, except
    at the stages named in `pressure_at` ({stage number: "SYS/DIA"})."""
    pressure_at = pressure_at or {}

    def begin_stage(number, load):
        trevano.send(f"hr {heart_rate_for(load)}")
        trevano.send(f"bp {pressure_at.get(number, f'{130 + load // 5}/80')}")

    return begin_stage


def rider_at_stage_two(trevano, command):
    """A rider whose blood pressure is normal, so that only `command`, sent to Trevano as stage 2
    begins, can stop the test (the simulation's own pressures are sometimes hypertensive)."""

    def begin_stage(number, load):
        trevano.send("bp 120/80")
        if number == 2:
            trevano.send(command)

    return begin_stage


def assert_load_taken_off(trevano):
    trevano.wait_for_log(r" - Recv: F\\r$")
    assert trevano.status()["setLoad"] == 0


def test_the_full_protocol_records_every_stage(trevano, station):
    outcome = StressTest(station, seconds=SECONDS, rider=climbing_rider(trevano)).run()

    assert outcome.stopped is None
    assert [stage.load for stage in outcome.stages] == [50, 100, 150, 200]
    for stage in outcome.stages:
        assert set(stage.heart_rates) == {heart_rate_for(stage.load)}
    assert [stage.pressure for stage in outcome.stages] == [(140, 80), (150, 80), (160, 80),
                                                            (170, 80)]
    for load in (50, 100, 150, 200):
        trevano.wait_for_log(rf" - Recv: W{load}\\r$")
    assert_load_taken_off(trevano)


@pytest.mark.parametrize("pressure, stopped", [
    ("230/115", "hypertensive: 230/115 mmHg"),
    ("230/90", "hypertensive: 230/90 mmHg"),
    ("180/115", "hypertensive: 180/115 mmHg"),
    ("229/114", None),
])
def test_a_hypertensive_result_stops_the_test(trevano, station, pressure, stopped):
    rider = climbing_rider(trevano, pressure_at={2: pressure})
    outcome = StressTest(station, loads=(50, 100, 150), seconds=SECONDS, rider=rider).run()

    assert outcome.stopped == stopped
    assert len(outcome.stages) == (2 if stopped else 3)
    assert_load_taken_off(trevano)


def test_a_rider_who_stops_pedalling_stops_the_test(trevano, station):
    rider = rider_at_stage_two(trevano, "cadence 0")
    outcome = StressTest(station, loads=(50, 100, 150), seconds=SECONDS, rider=rider).run()

    assert outcome.stopped == "rider stopped pedalling"
    assert len(outcome.stages) == 2
    assert outcome.stages[1].heart_rates == []


def test_a_muted_ergometer_stops_the_test_and_the_station_talks_again_later(trevano, station):
    rider = rider_at_stage_two(trevano, "mute on")
    outcome = StressTest(station, loads=(50, 100, 150), seconds=SECONDS, rider=rider).run()

    assert outcome.stopped == "ergometer not answering: no reply to 'D' within 1.0 s"
    trevano.wait_for_log(r" - Fault: muted, reply not sent$")
    trevano.send("mute off")
    assert station.identity() == "V02.04.03"


def test_the_station_survives_a_pulled_cable(trevano, station):
    rider = rider_at_stage_two(trevano, "hangup 1")
    outcome = StressTest(station, loads=(50, 100, 150), seconds=SECONDS, rider=rider).run()

    assert outcome.stopped is None
    assert station.reconnects == 1
    assert [stage.load for stage in outcome.stages] == [50, 100, 150]
    trevano.wait_for_log(r" - Recv: W100\\r$")
    assert trevano.status()["port"]["open"]
