"""Trevano over the network: the shipped ser2net configuration, with pyserial's RFC 2217 client
and a raw TCP station, on 127.0.0.1."""

import pathlib
import socket
import subprocess
import time

import pytest
import serial

CONFIG = pathlib.Path(__file__).parents[2] / "examples" / "ser2net" / "trevano.yaml"
SHIPPED_PATH = "/tmp/trevano-tty"
SHIPPED_PORTS = ("tcp,127.0.0.1,2000", "tcp,127.0.0.1,2001")
TIMEOUT = 10.0

# pyserial's own client uses threading calls that newer Pythons deprecate.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning:serial.rfc2217")


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def wait_until_listening(port, timeout=TIMEOUT):
    """Waits for a listening socket on 127.0.0.1:`port` without connecting to it: a connection
    would make ser2net open the line, and closing it again can overlap the test's own."""
    wanted = f"0100007F:{port:04X}"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open("/proc/net/tcp") as table:
            rows = [line.split() for line in list(table)[1:]]
        if any(row[1] == wanted and row[3] == "0A" for row in rows):  # 0A: listening
            return
        time.sleep(0.05)
    raise AssertionError(f"nothing listens on 127.0.0.1:{port} after {timeout} s")


def test_shipped_ports_listen_on_this_machine_only():
    accepters = [line.split(":", 1)[1].strip() for line in CONFIG.read_text().splitlines()
                 if line.strip().startswith("accepter:")]
    assert accepters == ["tcp,127.0.0.1,2000", "telnet(rfc2217),tcp,127.0.0.1,2001"]


@pytest.fixture
def ports(trevano, tmp_path):
    """ser2net of its own serving the test's Trevano; (raw port, RFC 2217 port)."""
    raw, rfc2217 = free_port(), free_port()
    config = CONFIG.read_text()
    assert SHIPPED_PATH in config and all(port in config for port in SHIPPED_PORTS)
    config = config.replace(SHIPPED_PATH, trevano.port)
    config = config.replace(SHIPPED_PORTS[0], f"tcp,127.0.0.1,{raw}")
    config = config.replace(SHIPPED_PORTS[1], f"tcp,127.0.0.1,{rfc2217}")
    (tmp_path / "ser2net.yaml").write_text(config)
    with open(tmp_path / "ser2net.log", "w") as log:
        server = subprocess.Popen(["ser2net", "-n", "-d", "-c", str(tmp_path / "ser2net.yaml")],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    try:
        try:
            wait_until_listening(raw)
            wait_until_listening(rfc2217)
        except AssertionError as error:
            raise AssertionError(f"{error}; ser2net: {(tmp_path / 'ser2net.log').read_text()}")
        yield raw, rfc2217
    finally:
        server.terminate()
        server.wait(TIMEOUT)


@pytest.mark.trevano(tick_ms=600000, mounted=True)
def test_pyserial_rfc2217_gets_byte_exact_replies(trevano, ports):
    trevano.send("hr 123")
    # Setting DTR/RTS fails on a pseudo-terminal, so ser2net never confirms it.
    station = serial.serial_for_url(f"rfc2217://127.0.0.1:{ports[1]}?ign_set_control",
                                    timeout=TIMEOUT)
    try:
        for command, reply in ((b"I\r", b"V02.04.03\r"), (b"B\r", b"B000\r"),
                               (b"H\r", b"H123\r"), (b"O\r", b"O999\r")):
            station.write(command)
            assert station.read_until(b"\r") == reply
    finally:
        station.close()
    trevano.wait_for_log(r" - Send: O999\\r\(5 bytes\)$")


def test_pyserial_rfc2217_cannot_open_without_ignoring_set_control(ports):
    with pytest.raises(serial.SerialException, match="waiting for option 'control'"):
        serial.serial_for_url(f"rfc2217://127.0.0.1:{ports[1]}", timeout=TIMEOUT)


@pytest.mark.trevano(model=1, tick_ms=600000)
def test_a_raw_tcp_station_gets_the_line_as_it_is(trevano, ports):
    with socket.create_connection(("127.0.0.1", ports[0]), timeout=TIMEOUT) as station:
        station.sendall(b"I\rH\r")
        received = b""
        while received.count(b"\r") < 2:
            data = station.recv(64)
            assert data, f"connection closed after {received!r}"
            received += data
    assert received == b"0900P10V243\rH000\r"
    trevano.wait_for_log(r" - Recv: H\\r$")
