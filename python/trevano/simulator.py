"""One headless Trevano process in a folder of its own, steered through its control socket (a
named pipe on Windows)."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

from trevano.workfolder import make_folder, note, remove_abandoned_folders

# pytest leaves the kit's own frames out of a failure's traceback: the test's line is the news.
__tracebackhide__ = True

# Windows has no pseudo-terminals and no Unix-domain sockets: Trevano opens a COM port and takes
# its control lines on a named pipe there.
WINDOWS = os.name == "nt"
PIPE_PREFIX = "\\\\.\\pipe\\"

# Line speed of each model (index = --model); 8N1 for all of them.
BAUD_RATES = (2400, 4800, 2400)

LAST_LINES = 20

# The log line of an expectation's outcome; its words never hold " passed" at the end or
# " FAILED: ".
OUTCOME = re.compile(r"\d\d:\d\d:\d\d - Expect: (?:(.*?) FAILED: (.*)|(.*) passed)")


class TrevanoError(Exception):
    """Trevano refused a command, could not be started, or did not end cleanly. `shows_log`:
    the message holds Trevano's last log lines."""

    def __init__(self, message, shows_log=False):
        super().__init__(message)
        self.shows_log = shows_log


class ExpectationFailed(TrevanoError):
    """The run ended cleanly but expectations failed (exit code 3). `failed`: the outcomes
    (as outcomes() gives them) of those that failed; `reasons`: a line for each,
    "expect <expectation>: <reason>"."""

    def __init__(self, failed):
        self.failed = failed
        self.reasons = "\n".join(f"expect {o['expectation']}: {o['reason']}" for o in failed)
        super().__init__("trevano ended with exit code 3, expectations failed:\n" + self.reasons)


def find_binary(binary=None):
    """`binary`, else $TREVANO, else `trevano` on PATH (on Windows, trevano.exe: PATHEXT)."""
    if binary:
        name, source = binary, "given"
    elif os.environ.get("TREVANO"):
        name, source = os.environ["TREVANO"], "from $TREVANO"
    else:
        name, source = "trevano", "the default"
    found = shutil.which(name)
    if found is None:
        where = "" if os.sep in name else f" on PATH ({os.environ.get('PATH', '')})"
        raise TrevanoError(f"trevano binary not found: {name!r} ({source}){where}; give its path "
                           "(binary=, --trevano-binary) or set TREVANO")
    return os.path.abspath(found)


def check_binary(binary):
    """Runs `binary --version`; raises TrevanoError, with what was tried, unless it is Trevano."""
    try:
        result = subprocess.run([binary, "--version"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise TrevanoError(f"trevano binary {binary!r} cannot run: {error}") from None
    answer = result.stdout.decode("utf-8", errors="replace").strip()
    if result.returncode != 0 or not answer.startswith("Trevano "):
        errors = result.stderr.decode("utf-8", errors="replace").strip()
        raise TrevanoError(f"trevano binary {binary!r} is not Trevano: '--version' gave exit code "
                           f"{result.returncode}, {answer[:200]!r} and on standard error "
                           f"{errors[:200]!r}")


class LineReader(threading.Thread):
    """Reads a stream to its end into `lines`, so that the program never stalls on a full pipe."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.lines = []
        self.ended = False
        self.changed = threading.Condition()
        self._stream = stream
        self.start()

    def run(self):
        for raw in self._stream:
            with self.changed:
                # A log line never ends with a CR of its own: it would be escaped.
                self.lines.append(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def wait(self, ready, timeout):
        """Waits until `ready()` holds (called under the lock) or the stream ends."""
        with self.changed:
            self.changed.wait_for(lambda: ready() or self.ended, timeout)
            return ready()


class _Events(threading.Thread):
    """Follows the event stream's file into `events` until the program has ended and every
    line it wrote has been read."""

    # How often the end of the file is looked at again while the program runs.
    POLL = 0.02

    def __init__(self, path, ended):
        super().__init__(daemon=True)
        self.events = []
        self.finished = False
        self.changed = threading.Condition()
        self._path = path
        self._ended = ended
        self._stopping = threading.Event()
        self.start()

    def run(self):
        try:
            self._follow()
        except OSError:
            pass  # a program that made no file has no events
        with self.changed:
            self.finished = True
            self.changed.notify_all()

    def _follow(self):
        pending = ""
        with open(self._path, encoding="utf-8", errors="replace") as file:
            while True:
                ended = self._ended() or self._stopping.is_set()
                while chunk := file.readline():
                    pending += chunk
                    if pending.endswith("\n"):
                        with self.changed:
                            self.events.append(json.loads(pending))
                            self.changed.notify_all()
                        pending = ""
                if ended:
                    return
                self._stopping.wait(self.POLL)

    def stop(self):
        self._stopping.set()


class _PipeConnection:
    """The control pipe as a file opened r+b, with the part of a socket's calls that send()
    uses. Replies are read only once they have come (PeekNamedPipe): a read that waited would
    hold up writes on the same handle."""

    # How often a reply that has not come yet is looked for.
    POLL = 0.005

    def __init__(self, path):
        import ctypes
        import msvcrt
        from ctypes import wintypes

        self._file = open(path, "r+b", buffering=0)
        self._handle = msvcrt.get_osfhandle(self._file.fileno())
        self._peek = ctypes.windll.kernel32.PeekNamedPipe
        self._peek.argtypes = (wintypes.HANDLE, wintypes.LPVOID, wintypes.DWORD,
                               wintypes.LPDWORD, wintypes.LPDWORD, wintypes.LPDWORD)
        self._peek.restype = wintypes.BOOL
        self._ctypes = ctypes
        self._timeout = None

    def settimeout(self, timeout):
        self._timeout = timeout

    def sendall(self, data):
        view = memoryview(data)
        while view:
            view = view[self._file.write(view):]

    def recv(self, size):
        waiting = self._ctypes.c_ulong(0)
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        while True:
            if not self._peek(self._handle, None, 0, None, self._ctypes.byref(waiting), None):
                return b""  # Trevano closed its end
            if waiting.value:
                return self._file.read(min(size, waiting.value))
            if deadline is not None and time.monotonic() > deadline:
                raise socket.timeout()
            time.sleep(self.POLL)

    def close(self):
        self._file.close()


class Trevano:
    """`trevano --headless` on a virtual port, with a control socket, in a fresh folder.

    On Windows, which has no virtual ports, `device` is the COM port Trevano opens, one end of a
    virtual null-modem pair (anywhere, any serial port instead of a virtual one), and
    `station_port` the other end, which serial() opens; the control socket is a named pipe.

    `scenario` is a scenario's text (str) or the path of a scenario file (os.PathLike).
    `rider` is the value of --rider: "uniform", "physio" or "physio age=60 ...".
    `start_on_open`: simulated time, and the scenario's timeline, start when the station first
    opens the port (--start-on-open).
    Use as a context manager, or call start() and stop().
    """

    def __init__(self, binary=None, model=0, seed=None, tick_ms=None, mounted=False,
                 scenario=None, rider=None, timeout=10.0, start_on_open=False, device=None,
                 station_port=None):
        if model not in range(len(BAUD_RATES)):
            raise ValueError(f"model must be 0, 1 or 2, not {model!r}")
        if WINDOWS and device is None:
            raise TrevanoError("on Windows give Trevano a COM port, device=\"COM5\" "
                               "(--trevano-device): one end of a virtual null-modem pair, the "
                               "station's software on the other")
        self.binary = find_binary(binary)
        self.model = model
        self.seed = seed
        self.tick_ms = tick_ms
        self.mounted = mounted
        self.scenario = scenario
        self.rider = rider
        self.timeout = timeout
        self.start_on_open = start_on_open
        self.device = device
        self.station_port = station_port
        self.folder = None
        self.port = None
        self.control = None
        self.events_path = None
        self.process = None
        self._out = None
        self._err = None
        self._events = None
        self._socket = None
        self._replies = b""
        # A reply may still be on its way for a command that timed out.
        self._out_of_step = False
        self._lock = threading.Lock()
        self._serials = []

    @property
    def log(self):
        """Every line Trevano has written to standard output so far (the first is the port)."""
        return self._out.lines if self._out else []

    @property
    def stderr(self):
        return self._err.lines if self._err else []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _arguments(self):
        # Trevano ends with this process, even when it is killed and cannot stop Trevano.
        port = ["--device", self.device] if self.device else ["--virtual", self.port]
        args = [self.binary, "--headless", *port, "--control", self.control,
                "--events", self.events_path, "--model", str(self.model), "--exit-with",
                str(os.getpid())]
        if self.seed is not None:
            args += ["--seed", str(self.seed)]
        if self.tick_ms is not None:
            args += ["--tick-ms", str(self.tick_ms)]
        if self.mounted:
            args.append("--mounted")
        if self.start_on_open:
            args.append("--start-on-open")
        if self.rider is not None:
            args += ["--rider", self.rider]
        if isinstance(self.scenario, str):
            path = os.path.join(self.folder, "scenario.txt")
            with open(path, "w", encoding="utf-8") as file:
                file.write(self.scenario)
            args += ["--scenario", path]
        elif self.scenario is not None:
            args += ["--scenario", os.fspath(self.scenario)]
        return args

    def start(self):
        """Starts Trevano and returns once the port and the control socket are there. When it
        cannot, raises TrevanoError and leaves neither a process nor its folder behind."""
        remove_abandoned_folders()
        self.folder = make_folder()
        try:
            self._launch()
        except OSError as error:
            self._abandon()
            raise TrevanoError(f"cannot start {self.binary}: {error}") from error
        except BaseException:
            self._abandon()
            raise
        return self

    def _launch(self):
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.port = self.device or os.path.join(self.folder, "port")
        # A pipe's name is not a file: the folder's own name makes it this run's.
        self.control = (os.path.basename(self.folder) if WINDOWS
                        else os.path.join(self.folder, "control"))
        self.events_path = os.path.join(self.folder, "events.jsonl")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(self.folder, "config"))
        self.process = subprocess.Popen(self._arguments(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self._out = LineReader(self.process.stdout)
        self._err = LineReader(self.process.stderr)
        note(self.folder, self.process.pid)
        if not self._out.wait(lambda: self._out.lines, self.timeout):
            raise self._failure("printed no log line" if self.device else "printed no port path")
        if not self.device and self._out.lines[0] != self.port:
            raise self._failure(f"printed {self._out.lines[0]!r} instead of the port path")
        # The file is there, with the run's first event, before the port's path is printed: it
        # is read before the start returns, so that events() never begins empty.
        process = self.process
        self._events = _Events(self.events_path, lambda: process.poll() is not None)
        with self._events.changed:
            self._events.changed.wait_for(
                lambda: self._events.events or self._events.finished, self.timeout)
        self._connect()

    def _reconnect(self):
        self._socket.close()
        self._socket = None
        self._replies = b""
        self._connect()
        self._out_of_step = False

    def _connect(self):
        deadline = time.monotonic() + self.timeout
        while True:
            if self.process.poll() is not None:
                raise self._failure("ended before its control socket was ready")
            try:
                self._socket = self._open_control()
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise self._failure("opened no control socket")
                time.sleep(0.01)

    def _open_control(self):
        if WINDOWS:
            return _PipeConnection(PIPE_PREFIX + self.control)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(self.control)
        except OSError:
            sock.close()
            raise
        return sock

    def _failure(self, what):
        """An error naming what went wrong, the exit code, standard error and the last log lines."""
        try:
            code = self.process.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            code = None
        self._err.wait(lambda: False, 1.0)
        self._out.wait(lambda: False, 1.0)
        state = "still running" if code is None else f"exit code {code}"
        return TrevanoError(
            f"trevano {what} ({state})\n"
            f"command: {' '.join(self.process.args)}\n"
            "standard error:\n" + _indented(self.stderr) +
            "last log lines:\n" + _indented(self.log[-LAST_LINES:]), shows_log=True)

    def send(self, command):
        """Sends one control command; returns the reply's text after "ok" ("" for a bare ok).
        After a command that failed or timed out, the next one goes over a new connection, so
        that it never gets the late reply of the earlier one."""
        if "\n" in command or "\r" in command:
            raise ValueError("one command per call, without line breaks")
        with self._lock:
            if self._socket is None:
                raise TrevanoError("trevano is not running")
            if self._out_of_step:
                self._reconnect()
            self._out_of_step = True
            try:
                self._socket.settimeout(self.timeout)
                self._socket.sendall(command.encode() + b"\n")
                while b"\n" not in self._replies:
                    data = self._socket.recv(65536)
                    if not data:
                        raise self._failure(f"closed the control socket on {command!r}")
                    self._replies += data
            except socket.timeout:
                raise self._failure(f"did not answer {command!r} within {self.timeout} s")
            except OSError as error:
                raise self._failure(f"lost the control socket on {command!r}: {error}")
            line, self._replies = self._replies.split(b"\n", 1)
            self._out_of_step = False
        reply = line.decode()
        if reply == "ok":
            return ""
        if reply.startswith("ok "):
            return reply[3:]
        if reply.startswith("error: "):
            raise TrevanoError(f"{command}: {reply[7:]}")
        raise TrevanoError(f"{command}: unexpected reply {reply!r}")

    def status(self):
        """The simulator's state as a dict (the JSON of the `status` command)."""
        return json.loads(self.send("status"))

    def step(self, ticks=1):
        """Runs `ticks` ticks now (also while paused); returns once they have run."""
        self.send(f"step {ticks}")

    def expect(self, expectation):
        """Sets an expectation on what the station sends, the words after `expect`
        ("station H every 5s", "no station W>200 for 1:00", "reopen within 5s"); raises
        TrevanoError when it is refused. Any that fails makes Trevano end with 3, so stop()
        raises."""
        self.send("expect " + expectation)

    def outcomes(self):
        """The outcomes of expectations so far, in the order they came: dicts of
        "expectation" (as given), "passed" and "reason" (None when it passed)."""
        found = []
        for line in self.log:
            match = OUTCOME.fullmatch(line)
            if match:
                failed, reason, passed = match.groups()
                found.append({"expectation": failed or passed, "passed": passed is not None,
                              "reason": reason})
        return found

    def events(self):
        """An iterator over the run's events so far (the JSON Lines of --events, as dicts),
        from the first on; it returns at once, also while the run goes on. To wait for an
        event, use wait_for_event(); for the end of the run, run_to_end()."""
        with self._events.changed:
            return iter(list(self._events.events))

    def wait_for_event(self, type, predicate=None, timeout=None, since=0):
        """The first event from index `since` on of `type` for which `predicate(event)` holds
        (any, without one), waiting up to `timeout` seconds for it."""
        found = []

        def search():
            for event in self._events.events[since:]:
                if event["type"] == type and (predicate is None or predicate(event)):
                    found.append(event)
                    return True
            return self._events.finished

        with self._events.changed:
            self._events.changed.wait_for(search, self.timeout if timeout is None else timeout)
        if not found:
            raise TrevanoError(f"no {type!r} event came that matched; last log lines:\n" +
                               _indented(self.log[-LAST_LINES:]))
        return found[0]

    def wait_for_log(self, pattern, timeout=None, since=0):
        """The match of `pattern` (re.search) in the first log line from index `since` on that
        has one, waiting up to `timeout` seconds for it."""
        regex = re.compile(pattern)
        found = []

        def search():
            for line in self.log[since:]:
                match = regex.search(line)
                if match:
                    found.append(match)
                    return True
            return False

        if not self._out.wait(search, self.timeout if timeout is None else timeout):
            raise TrevanoError(f"no log line matched /{pattern}/; last log lines:\n" +
                               _indented(self.log[-LAST_LINES:]), shows_log=True)
        return found[0]

    def serial(self, timeout=2.0, **kwargs):
        """A pyserial Serial on the port at the model's speed, 8N1; closed by stop(). With a
        device, on the other end of its pair, `station_port`.

        After a hang-up (the control command `hangup`) pyserial raises termios.error, which is
        neither an OSError nor a SerialException, from reset_input_buffer(), and SerialException
        from write() and read(): a station that survives a pulled cable catches all three,
        closes the Serial and opens the port again until it answers (the port comes back at the
        same path)."""
        try:
            import serial  # only this method needs pyserial
        except ImportError:
            raise TrevanoError("serial() needs pyserial (Debian: python3-serial)") from None

        if self.device and not self.station_port:
            raise TrevanoError("serial() needs the station's end of the device's pair: "
                               "station_port=")
        port = serial.Serial(self.station_port if self.device else self.port,
                             baudrate=BAUD_RATES[self.model], bytesize=8,
                             parity="N", stopbits=1, timeout=timeout, **kwargs)
        self._serials.append(port)
        return port

    def run_to_end(self, timeout):
        """Waits up to `timeout` seconds for Trevano to end by itself (a scenario's `quit`);
        returns its exit status and the `expect` events of the run, and closes it. When it does
        not end in time, stops it and raises TrevanoError."""
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self._abandon()
            raise TrevanoError(f"{self.binary} did not end within {timeout} s: does the "
                               "scenario end with quit?") from None
        with self._events.changed:
            self._events.changed.wait_for(lambda: self._events.finished, self.timeout)
            judged = [event for event in self._events.events if event["type"] == "expect"]
        self._close()
        return code, judged

    def stop(self):
        """SIGTERM (on Windows, which has none, quit on the control pipe); raises unless Trevano
        exits with 0 and removes its link and socket: ExpectationFailed, naming each failed
        expectation with its reason, for exit code 3."""
        if self.process is None:
            return
        for port in self._serials:
            port.close()
        self._serials = []
        try:
            if self.process.poll() is None:
                self._end()
            try:
                code = self.process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                raise self._failure(f"did not end within {self.timeout} s of SIGTERM")
            if code not in (0, 3):
                raise self._failure("did not end cleanly")
            # What it made and removes: the virtual port's link and the socket (a pipe ends with
            # the process).
            made = ((self.port, not self.device), (self.control, not WINDOWS))
            left = [path for path, ours in made if ours and os.path.lexists(path)]
            if left:
                raise self._failure(f"left {', '.join(left)} behind")
            if code == 3:
                self._out.wait(lambda: False, self.timeout)
                failed = [o for o in self.outcomes() if not o["passed"]]
                if failed:
                    raise ExpectationFailed(failed)
                raise self._failure("did not end cleanly")
        finally:
            self._close()

    def _end(self):
        if not WINDOWS:
            self.process.send_signal(signal.SIGTERM)
            return
        try:
            with self._lock:
                self._socket.sendall(b"quit\n")
        except (OSError, AttributeError):
            self.process.kill()  # no pipe to ask: the end is not a clean one

    def _abandon(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
        self._close()

    def _close(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None
        if self.process is not None:
            self.process.wait()
            self._out.join(self.timeout)
            self._err.join(self.timeout)
            if self._events is not None:
                self._events.stop()
                self._events.join(self.timeout)
            self.process.stdout.close()
            self.process.stderr.close()
            self.process = None
        shutil.rmtree(self.folder, ignore_errors=True)


def _indented(lines):
    return "".join(f"    {line}\n" for line in lines) or "    (nothing)\n"
