"""A tiny stress-test station: it runs a stress protocol on an ergometer that speaks the P10
dialect, over a serial line opened with pyserial."""

import dataclasses
import termios
import time

import serial

HYPERTENSIVE = (230, 115)  # systolic or diastolic at or above: the test must stop
LOWEST_CADENCE = 30  # r/min; below it the rider has stopped pedalling
NO_VALUE = 999  # what the ergometer reports for a pressure it has not measured


# A dropped line: pyserial raises termios.error (no OSError) from reset_input_buffer() after a
# hang-up, and SerialException from reads and writes.
LINE_DROPPED = (serial.SerialException, OSError, termios.error)


class ErgometerSilent(Exception):
    """The ergometer did not answer, even after the line was opened again."""


@dataclasses.dataclass
class Stage:
    load: int
    heart_rates: list
    pressure: tuple = None


@dataclasses.dataclass
class Outcome:
    stages: list
    stopped: str = None  # why the test was stopped early; None when it ran to the end


class Station:
    """The station's side of the line: one query, one reply ended by CR.

    A line that drops (a pulled cable) is opened again on the next query, within `reconnect`
    seconds."""

    def __init__(self, path, baudrate=2400, reply_timeout=1.0, reconnect=5.0):
        self.path = path
        self.baudrate = baudrate
        self.reply_timeout = reply_timeout
        self.reconnect = reconnect
        self.reconnects = 0
        self.line = None
        self._open()

    def _open(self):
        self.line = serial.Serial(self.path, self.baudrate, bytesize=8, parity="N", stopbits=1,
                                  timeout=self.reply_timeout)

    def close(self):
        self.line.close()

    def tell(self, command):
        """A set command: never answered."""
        self._surviving(lambda: self._write(command))

    def ask(self, command):
        """A query's reply without its CR."""
        return self._surviving(lambda: self._ask(command))

    def _write(self, command):
        self.line.write(command.encode("ascii") + b"\r")

    def _ask(self, command):
        self.line.reset_input_buffer()
        self._write(command)
        reply = self.line.read_until(b"\r")
        if not reply.endswith(b"\r"):
            raise ErgometerSilent(f"no reply to {command!r} within {self.reply_timeout} s")
        return reply[:-1].decode("ascii")

    def _surviving(self, action):
        """`action` on the line; if the line has dropped, on the line opened again."""
        try:
            return action()
        except LINE_DROPPED:
            self._reopen()
            return action()

    def _reopen(self):
        """Opens the line again and waits until the ergometer answers on it."""
        self.line.close()
        deadline = time.monotonic() + self.reconnect
        while True:
            try:
                self._open()
                self._ask("I")
                self.reconnects += 1
                return
            except (*LINE_DROPPED, ErgometerSilent):
                self.line.close()
                if time.monotonic() > deadline:
                    raise ErgometerSilent(f"line to {self.path} lost for {self.reconnect} s")
                time.sleep(0.1)

    def identity(self):
        return self.ask("I")

    def heart_rate(self):
        return int(self.ask("H")[1:])

    def cadence(self):
        return int(self.ask("D")[1:])

    def load(self):
        return int(self.ask("B")[1:])

    def set_load(self, watts):
        self.tell(f"W{watts}")

    def reset(self):
        self.tell("F")

    def measure_pressure(self, timeout=10.0):
        """Starts the cuff ("S") and waits for its result; (systolic, diastolic)."""
        self.tell("S")
        started = False
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            systolic = int(self.ask("O")[1:])
            started = started or systolic == NO_VALUE
            if started and systolic != NO_VALUE:
                return systolic, int(self.ask("U")[1:])
            time.sleep(0.02)
        raise ErgometerSilent(f"no blood-pressure result within {timeout} s")


class StressTest:
    """Stages of `stage_seconds`, with a blood-pressure measurement from 2:00 of each stage.

    `seconds` turns the protocol's seconds into real ones, so that a fast-ticking ergometer runs
    the protocol fast too (0.01 for a tick of 10 ms). `rider(stage_number, load)` is called as
    each stage begins."""

    def __init__(self, station, loads=(50, 100, 150, 200), stage_seconds=180, seconds=1.0,
                 rider=None):
        self.station = station
        self.loads = loads
        self.stage_seconds = stage_seconds
        self.seconds = seconds
        self.rider = rider or (lambda number, load: None)

    def run(self):
        outcome = Outcome(stages=[])
        try:
            for number, load in enumerate(self.loads, 1):
                self.rider(number, load)
                self.station.set_load(load)
                stage = Stage(load=load, heart_rates=[])
                outcome.stages.append(stage)
                outcome.stopped = self._run_stage(stage)
                if outcome.stopped:
                    break
        except ErgometerSilent as error:
            outcome.stopped = f"ergometer not answering: {error}"
        finally:
            self.station.reset()
        return outcome

    def _run_stage(self, stage):
        """The reason to stop, or None."""
        for second in range(0, self.stage_seconds, 15):
            if self.station.cadence() < LOWEST_CADENCE:
                return "rider stopped pedalling"
            stage.heart_rates.append(self.station.heart_rate())
            if second == 120:
                stage.pressure = self.station.measure_pressure()
                if any(value >= limit for value, limit in zip(stage.pressure, HYPERTENSIVE)):
                    return f"hypertensive: {stage.pressure[0]}/{stage.pressure[1]} mmHg"
            time.sleep(15 * self.seconds)
        return None
