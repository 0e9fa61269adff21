"""The kit against the real binary: start, steer, status, log, stop, failures, several at once."""

import os
import signal
import stat
import sys
import tempfile
import termios
import textwrap
import threading
import time

import pytest
import serial

from trevano import Trevano, TrevanoError

NO_TICK = 600000


@pytest.mark.trevano(seed=1, tick_ms=NO_TICK, mounted=True)
def test_steered_values_reach_the_station_and_the_log(trevano):
    assert stat.S_ISCHR(os.stat(trevano.port).st_mode)
    assert trevano.log[0] == trevano.port
    assert trevano.send("hr 185") == ""
    assert trevano.send("cadence 0") == ""
    state = trevano.status()
    assert state["pinned"] == {"heartRate": 185, "cadence": 0, "bp": None}
    assert (state["model"], state["mounted"], state["tickMs"]) == ("Ergoline2.4K P10", True,
                                                                  NO_TICK)
    assert state["port"] == {"path": trevano.port, "open": True}
    assert trevano.wait_for_log(r" - Ctrl: (hr \d+)").group(1) == "hr 185"

    station = trevano.serial()
    line = (station.baudrate, station.bytesize, station.parity, station.stopbits)
    assert line == (2400, 8, "N", 1)
    for command, reply in ((b"H\r", b"H185\r"), (b"D\r", b"n000\r"), (b"I\r", b"V02.04.03\r")):
        station.write(command)
        assert station.read_until(b"\r") == reply
    since = len(trevano.log)
    station.write(b"H\r")
    assert station.read_until(b"\r") == b"H185\r"
    trevano.wait_for_log(r" - Send: H185\\r\(5 bytes\)$", since=since)


def test_refused_commands_raise_with_the_reason(trevano):
    for command, reason in (("hr 999", "hr"), ("fly", "unknown command 'fly'"),
                            ("dismount", "")):
        with pytest.raises(TrevanoError, match=f"^{command}: .*{reason}"):
            trevano.send(command)
    assert trevano.send("mount") == ""


@pytest.mark.trevano(tick_ms=NO_TICK)
def test_step_runs_ticks_while_paused(trevano):
    trevano.send("pause")
    before = trevano.status()["tick"]
    trevano.step(7)
    state = trevano.status()
    assert (state["tick"], state["paused"]) == (before + 7, True)


def test_after_a_timeout_each_reply_still_answers_its_own_command(trevano):
    trevano.timeout = 0.5
    os.kill(trevano.process.pid, signal.SIGSTOP)
    try:
        with pytest.raises(TrevanoError, match=r"did not answer 'hr 150' within 0.5 s"):
            trevano.send("hr 150")
    finally:
        os.kill(trevano.process.pid, signal.SIGCONT)
    trevano.timeout = 10
    # The late reply is on its way or has come: the next command must not take it for its own.
    trevano.wait_for_log(r" - Ctrl: hr 150$")
    assert trevano.status()["pinned"]["heartRate"] == 150
    assert trevano.send("hr 99") == ""
    assert trevano.status()["pinned"]["heartRate"] == 99


def test_wait_for_log_names_the_pattern_and_shows_the_last_lines(trevano):
    with pytest.raises(TrevanoError, match=r"(?s)no log line matched /never/.*串口已经打开"):
        trevano.wait_for_log("never", timeout=0.2)


def test_stop_ends_cleanly_and_removes_everything(trevano_factory):
    instance = trevano_factory(mounted=True)
    folder, port, control = instance.folder, instance.port, instance.control
    instance.serial()
    instance.stop()
    assert not any(os.path.lexists(path) for path in (port, control, folder))
    instance.stop()
    with pytest.raises(TrevanoError, match="not running"):
        instance.send("status")


def test_a_crash_while_running_is_reported_at_stop(trevano_factory):
    instance = trevano_factory()
    instance.send("hr 150")
    instance.process.send_signal(signal.SIGKILL)
    expected = r"(?s)did not end cleanly \(exit code -9\).*last log lines:.*Ctrl: hr 150"
    with pytest.raises(TrevanoError, match=expected):
        instance.stop()


def fake_binary(tmp_path, script):
    """An executable file: a Python script (str), or bytes that are no program."""
    path = tmp_path / "fake-trevano"
    if isinstance(script, bytes):
        path.write_bytes(script)
    else:
        path.write_text(f"#!{sys.executable}\n" + textwrap.dedent(script))
    path.chmod(0o755)
    return str(path)


@pytest.fixture
def temporary_folders(tmp_path, monkeypatch):
    """Where the kit makes its temporary folders, for this test alone."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder


@pytest.mark.parametrize("script, settings, expected", [
    ("import sys\nsys.stderr.write('trevano: cannot open the port\\n')\nsys.exit(1)\n", {},
     r"printed no port path \(exit code 1\).*standard error:\n    trevano: cannot open the port"),
    ("import sys\nprint(sys.argv[sys.argv.index('--virtual') + 1], flush=True)\nprint('log line')\n"
     "sys.exit(4)\n", {},
     r"ended before its control socket was ready \(exit code 4\).*last log lines.*log line"),
    (None, {"scenario": "hr 72\nat 1 fly\n"},
     r"printed no port path \(exit code 2\).*scenario.txt:2: unknown command 'fly'"),
    (None, {"model": 1, "tick_ms": 0},
     r"printed no port path \(exit code 2\).*--tick-ms 0.*standard error:\n    \S"),
    (b"\x00\x01 no program\n", {},
     r"^cannot start \S*/fake-trevano: \[Errno 8\] Exec format error"),
], ids=["exits at once", "exits after the path", "bad scenario", "bad argument", "bad format"])
def test_a_binary_that_fails_to_start_is_reported_with_stderr_and_log(
        tmp_path, temporary_folders, script, settings, expected):
    binary = fake_binary(tmp_path, script) if script else None
    with pytest.raises(TrevanoError, match="(?s)" + expected):
        Trevano(binary=binary, timeout=5, **settings).start()
    assert list(temporary_folders.iterdir()) == []


def test_a_missing_binary_is_named(monkeypatch):
    monkeypatch.setenv("TREVANO", "/nonexistent/trevano")
    with pytest.raises(TrevanoError, match="not found: '/nonexistent/trevano'"):
        Trevano()


def test_two_instances_side_by_side(trevano_factory):
    first = trevano_factory(model=0)
    second = trevano_factory(model=1)
    assert first.port != second.port and first.control != second.control
    first.send("hr 101")
    second.send("hr 202")
    for instance, speed, identity, rate in ((first, 2400, b"V02.04.03\r", b"H101\r"),
                                            (second, 4800, b"0900P10V243\r", b"H202\r")):
        station = instance.serial()
        assert station.baudrate == speed
        station.write(b"I\rH\r")
        assert station.read_until(b"\r") == identity
        assert station.read_until(b"\r") == rate


@pytest.mark.trevano(model=2, seed=7, tick_ms=10, mounted=True)
def test_the_marker_sets_how_trevano_starts(trevano):
    state = trevano.status()
    assert (state["model"], state["tickMs"], state["mounted"]) == ("Ergometrics2.4K P3", 10, True)
    assert trevano.serial().baudrate == 2400


@pytest.mark.trevano(tick_ms=NO_TICK)
def test_after_a_hangup_pyserial_raises_termios_error_until_the_line_is_opened_again(trevano):
    station = trevano.serial()
    trevano.send("hangup 1")
    # Neither an OSError nor a SerialException, as serial() says.
    with pytest.raises(termios.error):
        station.reset_input_buffer()
    with pytest.raises(serial.SerialException):
        station.write(b"I\r")
    station.close()
    deadline = time.monotonic() + 10
    while True:
        try:
            station = trevano.serial()
            station.write(b"I\r")
            assert station.read_until(b"\r") == b"V02.04.03\r"
            break
        except (serial.SerialException, OSError, termios.error):
            station.close()
            assert time.monotonic() < deadline, "the line never came back"
            time.sleep(0.05)


def test_a_context_manager_stops_on_leaving():
    with Trevano(tick_ms=NO_TICK) as instance:
        port = instance.port
        assert instance.status()["port"]["open"]
    assert not os.path.lexists(port)


def test_expectations_come_out_as_outcomes_and_a_failure_is_the_exit_status(trevano_factory):
    trevano = trevano_factory(tick_ms=NO_TICK)
    trevano.expect("station H within 5s")
    trevano.expect("no station W>200 for 1:00")
    with pytest.raises(TrevanoError, match="^expect station Q within 5: .*letter"):
        trevano.expect("station Q within 5")
    station = trevano.serial()
    station.write(b"H\r")
    station.read_until(b"\r")
    station.write(b"W250\r")
    trevano.wait_for_log(r" - Expect: no station W>200 for 1:00 FAILED: ")
    outcomes = trevano.outcomes()
    assert [(o["expectation"], o["passed"]) for o in outcomes] == [
        ("station H within 5s", True), ("no station W>200 for 1:00", False)]
    assert outcomes[0]["reason"] is None
    assert outcomes[1]["reason"].startswith("W250 came at tick 0, ")
    assert trevano.status()["expectations"] == {"waiting": 0, "passed": 1, "failed": 1}
    with pytest.raises(TrevanoError, match="exit code 3"):
        trevano.stop()


@pytest.mark.trevano(tick_ms=NO_TICK)
def test_events_follow_the_run_and_a_test_waits_on_them(trevano):
    assert next(trevano.events())["type"] == "run"
    station = trevano.serial()
    station.write(b"W120\r")
    received = trevano.wait_for_event("recv", lambda e: e["letter"] == "W")
    assert (received["text"], received["argument"]) == ("W120\\r", 120)
    trevano.expect("station H within 5s")
    station.write(b"H\r")
    judged = trevano.wait_for_event("expect")
    assert (judged["expectation"], judged["outcome"], judged["source"]) == (
        "station H within 5s", "passed", "socket")
    with pytest.raises(TrevanoError, match="no 'measurement' event came"):
        trevano.wait_for_event("measurement", timeout=0.2)
    trevano.stop()
    kinds = [event["type"] for event in trevano.events()]
    assert kinds[:2] == ["run", "port"] and kinds[-1] == "port"
    assert kinds.index("expect") > kinds.index("recv")


@pytest.mark.trevano(tick_ms=NO_TICK)
def test_events_mid_run_are_the_events_so_far_at_once(trevano):
    station = trevano.serial()
    station.write(b"W120\r")
    trevano.wait_for_event("recv", lambda e: e["letter"] == "W")
    taken = []
    reader = threading.Thread(target=lambda: taken.extend(trevano.events()), daemon=True)
    reader.start()
    reader.join(timeout=5)
    assert not reader.is_alive(), "events() waited for the end of the run"
    assert taken[0]["type"] == "run" and "recv" in [event["type"] for event in taken]
    assert trevano.status()["port"]["open"]


@pytest.mark.trevano(tick_ms=NO_TICK)
def test_a_pyserial_station_at_the_wrong_settings_is_seen_as_far_as_a_pty_shows(trevano):
    # A station at 9600 7E1 against model 0: data bits and parity do not show on a
    # pseudo-terminal, the speed and the stop bits do.
    assert trevano.send("line check") == ""
    station = serial.Serial(trevano.port, baudrate=9600, bytesize=7, parity="E", timeout=2.0)
    station.write(b"H\r")
    assert station.read_until(b"\r") == b"H000\r", "check still answers"
    assert trevano.status()["station"] == {"open": True, "line": "9600 8N1"}
    trevano.wait_for_log(r" - Line: the station's line is 9600 8N1, the ergometer's 2400 8N1$")
    station.close()
    station = serial.Serial(trevano.port, baudrate=2400, stopbits=2, timeout=2.0)
    station.write(b"H\r")
    assert station.read_until(b"\r") == b"H000\r"
    assert trevano.status()["station"] == {"open": True, "line": "2400 8N2"}
    station.close()
