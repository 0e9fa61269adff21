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
SHIPPED_PORTS = ("tcp,2000", "tcp,2001")
TIMEOUT = 10.0

# pyserial's own client uses threading calls that newer Pythons deprecate.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning:serial.rfc2217")


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def connect(port, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=timeout)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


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
        connect(raw).close()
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


@pytest.mark.trevano(model=1, tick_ms=600000)
def test_a_raw_tcp_station_gets_the_line_as_it_is(trevano, ports):
    with connect(ports[0]) as station:
        station.sendall(b"I\rH\r")
        received = b""
        while received.count(b"\r") < 2:
            data = station.recv(64)
            assert data, f"connection closed after {received!r}"
            received += data
    assert received == b"0900P10V243\rH000\r"
    trevano.wait_for_log(r" - Recv: H\\r$")
