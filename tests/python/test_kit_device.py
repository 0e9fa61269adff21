"""The kit on a serial port it is given instead of a virtual one, as on Windows (one end of a
null-modem pair there): here the two ends of a socat pair."""

import os
import subprocess
import time

import pytest

from trevano import Trevano, TrevanoError


@pytest.fixture
def pair(tmp_path):
    ends = (str(tmp_path / "bike"), str(tmp_path / "station"))
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={ends[0]}",
                              f"pty,raw,echo=0,link={ends[1]}"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not all(os.path.islink(end) for end in ends):
        assert time.monotonic() < deadline, "socat made no pair"
        time.sleep(0.01)
    yield ends
    socat.kill()
    socat.wait()


def test_trevano_opens_the_device_and_serial_opens_the_other_end(pair):
    bike, station_end = pair
    trevano = Trevano(device=bike, station_port=station_end, seed=1, tick_ms=600000)
    with trevano:
        assert trevano.port == bike
        trevano.wait_for_log(r"串口已经打开\(Ergoline2\.4K P10,COM1\)!")
        assert trevano.send("hr 77") == ""
        assert trevano.status()["port"] == {"path": bike, "open": True}
        station = trevano.serial()
        station.write(b"H\r")
        assert station.read_until(b"\r") == b"H077\r"
        folder = trevano.folder
    # Ended cleanly; the pair is not Trevano's to remove.
    assert all(os.path.islink(end) for end in pair)
    assert not os.path.lexists(folder)


def test_serial_needs_the_station_end_of_a_device(pair):
    with Trevano(device=pair[0]) as trevano:
        with pytest.raises(TrevanoError, match="station_port="):
            trevano.serial()
