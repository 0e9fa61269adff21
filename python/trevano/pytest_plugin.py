"""pytest plugin: the fixtures `trevano` and `trevano_factory`, their options and marker, and
scenario files named scenario_*.trv as tests of a station, one item per expectation."""

import fnmatch
import shlex
import signal
import subprocess
import sys
import threading

import pytest

from trevano.simulator import (LAST_LINES, ExpectationFailed, LineReader, Trevano, TrevanoError,
                               check_binary, find_binary)

# pytest leaves the kit's own frames out of a failure's traceback: the test's line is the news.
__tracebackhide__ = True

# {the binary setting: its path, or the TrevanoError that makes it unusable}, for the session.
_BINARIES = pytest.StashKey()

_OPTIONS = (
    ("binary", str, "the trevano program (default: $TREVANO, else trevano on PATH)"),
    ("model", int, "ergometer model: 0, 1 (P10) or 2 (P3); default 0"),
    ("seed", int, "seed of the random source (default: the clock)"),
    ("tick_ms", int, "simulation tick in ms (default 1000)"),
    ("device", str, "a serial port for Trevano instead of a virtual one; on Windows, which has "
                    "none, one end of a virtual null-modem pair (COM5)"),
    ("station_port", str, "the other end of the device's pair, which serial() opens (COM6)"),
)


SCENARIO_FILES = "scenario_*.trv"
# How long a scenario may run before it counts as never ending (it should end with `quit`).
SCENARIO_TIMEOUT_S = 600
# How long an ended station's standard error may stay open (a child it left may hold it).
STREAM_END_S = 5


class StationDied(TrevanoError):
    """The station under test ended before it opened the port: one failure for the file."""


def pytest_addoption(parser):
    group = parser.getgroup("trevano", "Trevano ergometer simulator")
    for name, kind, text in _OPTIONS:
        group.addoption("--trevano-" + name.replace("_", "-"), dest="trevano_" + name,
                        type=kind, default=None, help=text)
    parser.addini("trevano_station",
                  "the station under test for the scenario_*.trv files: a command line, "
                  "{port} standing for the serial port's path")
    parser.addini("trevano_scenario_timeout",
                  f"seconds a scenario may run (default {SCENARIO_TIMEOUT_S})")


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "trevano(model=0, seed=None, tick_ms=None, mounted=False, scenario=None, rider=None, "
        "start_on_open=False, device=None, station_port=None): "
        "how the test's Trevano is started (over the --trevano-* options)")
    config.stash[_BINARIES] = {}


def pytest_collect_file(file_path, parent):
    if fnmatch.fnmatch(file_path.name, SCENARIO_FILES):
        return ScenarioFile.from_parent(parent, path=file_path)
    return None


def _settings(node):
    settings = {}
    for name, _, _ in _OPTIONS:
        value = node.config.getoption("trevano_" + name)
        if value is not None:
            settings[name] = value
    marker = node.get_closest_marker("trevano")
    if marker is not None:
        settings.update(marker.kwargs)
    return settings


def _binary(config, setting):
    """The program's path, found and tried once a session for each setting. When it is
    unusable, the first test that needs it fails with what was tried, and the others skip."""
    known = config.stash[_BINARIES]
    if setting not in known:
        try:
            path = find_binary(setting)
            check_binary(path)
            known[setting] = path
        except TrevanoError as error:
            known[setting] = error
            raise
    found = known[setting]
    if isinstance(found, TrevanoError):
        pytest.skip("no usable trevano binary (reported with the first test that needed it)")
    return found


def _fail(error):
    """Fails the test with the error's text alone: its frames are all the kit's."""
    failed = pytest.fail.Exception(str(error), pytrace=False)
    failed.shows_log = error.shows_log
    raise failed


@pytest.fixture
def trevano_factory(request):
    """Starts Trevano instances (keyword arguments over the options and the marker); every one
    is stopped at the end of the test, which fails unless each ends cleanly: an expectation
    that failed fails the test itself, with its reason."""
    started = []
    request.node.trevano_instances = started

    def start(**overrides):
        settings = {**_settings(request.node), **overrides}
        settings["binary"] = _binary(request.config, settings.get("binary"))
        instance = Trevano(**settings)
        started.append(instance)
        return instance.start()

    yield start
    failures = []
    for instance in reversed(started):
        try:
            instance.stop()
        except ExpectationFailed as error:
            # A test that failed already shows the log, with its expectations' outcomes.
            if not getattr(request.node, "trevano_test_failed", False):
                failures.append(str(error))
        except TrevanoError as error:
            failures.append(str(error))
    if failures:
        _fail(TrevanoError("\n".join(failures), shows_log=True))


@pytest.fixture
def trevano(trevano_factory):
    """A Trevano started for this test and stopped after it."""
    try:
        return trevano_factory()
    except TrevanoError as error:
        _fail(error)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    """A test that passed ends its Trevanos while it is still the test's turn: an expectation
    that failed, also one that the end of the run settles, fails the test with its reason
    rather than its teardown."""
    outcome = yield
    if outcome.excinfo is not None:
        return
    failed = []
    errors = []
    for instance in reversed(getattr(item, "trevano_instances", [])):
        try:
            instance.stop()
        except ExpectationFailed as error:
            failed.append(error.reasons)
        except TrevanoError as error:
            errors.append(str(error))
    if errors:
        _fail(TrevanoError("\n".join(errors + failed), shows_log=True))
    if failed:
        pytest.fail("\n".join(failed), pytrace=False)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call":
        item.trevano_test_failed = report.failed
    if not report.failed:
        return
    # A failure whose message holds the log lines shows them once: pytest's short summary, which
    # repeats the whole message where it is not cut to the terminal (on CI), keeps its first line.
    if call.excinfo and getattr(call.excinfo.value, "shows_log", False):
        crash = getattr(report.longrepr, "reprcrash", None)
        if crash is not None:
            crash.message = crash.message.split("\n", 1)[0]
        return
    for number, instance in enumerate(getattr(item, "trevano_instances", []), 1):
        lines = instance.log[-LAST_LINES:] + [f"stderr: {line}" for line in instance.stderr]
        report.sections.append((f"trevano {number} log, last lines", "\n".join(lines)))


# The words a trigger puts before its command, after `on`.
_TRIGGER_WORDS = {"measurement": 1, "station": 2}


def scenario_expectations(text):
    """(line number, the words after `expect`, whether a trigger sets it) of each expectation
    of a scenario's text, as `expect ...`, `on measurement expect ...` or `on station P expect
    ...`, each also after `at TIME`."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if len(words) > 2 and words[0] == "at":
            words = words[2:]
        triggered = len(words) > 1 and words[0] == "on" and words[1] in _TRIGGER_WORDS
        if triggered:
            words = words[1 + _TRIGGER_WORDS[words[1]]:]
        if len(words) > 1 and words[0] == "expect":
            found.append((number, " ".join(words[1:]), triggered))
    return found


class ScenarioFile(pytest.File):
    """A scenario file run once against the station of the `trevano_station` setting; each of
    its expectations is an item that fails with the expectation's reason."""

    def collect(self):
        self._outcomes = None
        self._told = False
        for number, words, triggered in scenario_expectations(
                self.path.read_text(encoding="utf-8")):
            yield ScenarioExpectation.from_parent(self, name=f"{words} [line {number}]",
                                                  line=number, triggered=triggered)

    def outcomes(self):
        """{line number: its `expect` events}, from one run of the scenario for all its items;
        a failure to run fails each of them, a station that died at start the first alone."""
        if self._outcomes is None:
            try:
                self._outcomes = self._run()
            except TrevanoError as error:
                self._outcomes = error
        if isinstance(self._outcomes, StationDied) and self._told:
            pytest.skip("the station ended at start: the first test of this file says how")
        if isinstance(self._outcomes, TrevanoError):
            self._told = True
            _fail(self._outcomes)
        return self._outcomes

    def _run(self):
        command = self.config.getini("trevano_station")
        if not command:
            raise TrevanoError("no station to test: set trevano_station in the pytest "
                               "configuration, a command line with {port} for the port's path")
        timeout = float(self.config.getini("trevano_scenario_timeout") or SCENARIO_TIMEOUT_S)
        settings = _settings(self)
        settings["binary"] = _binary(self.config, settings.get("binary"))
        # The timeline counts from the station's first open, however long the station takes to
        # start.
        instance = Trevano(scenario=self.path, start_on_open=True, **settings).start()
        try:
            station = subprocess.Popen(
                [word.replace("{port}", instance.port) for word in shlex.split(command)],
                cwd=self.config.rootpath, stderr=subprocess.PIPE)
        except OSError as error:
            instance.stop()
            raise TrevanoError(f"cannot start the station {command!r}: {error}") from error
        errors = LineReader(station.stderr)
        died = threading.Event()
        watch = threading.Thread(target=_watch_station, args=(station, instance, died),
                                 daemon=True)
        watch.start()
        try:
            code, judged = instance.run_to_end(timeout)
        except TrevanoError as error:
            if _station_opened(instance):
                raise
            raise TrevanoError(f"the station {command!r} never opened the port within {timeout} "
                               "s, so the scenario's time never started") from error
        finally:
            _end(station)
            watch.join()
            errors.join(STREAM_END_S)
            station.stderr.close()
            # What the station said goes where it went before it was read for a failure.
            for line in errors.lines:
                print(line, file=sys.stderr)
        if died.is_set():
            raise StationDied(
                f"the station {command!r} ended with exit status {station.returncode} before it "
                "opened the port; its standard error:\n" +
                ("".join(f"    {line}\n" for line in errors.lines) or "    (nothing)\n"))
        if code not in (0, 3):
            raise TrevanoError(f"trevano ended with {code}; its last lines:\n" +
                               "\n".join(instance.log[-LAST_LINES:] + instance.stderr))
        found = {}
        for event in judged:
            found.setdefault(int(event["where"].rsplit(":", 1)[1]), []).append(event)
        return found


def _watch_station(station, instance, died):
    """A station that ends before it has opened the port ends the run: what Trevano judged
    without it says nothing of the station."""
    process = instance.process
    station.wait()
    if process.poll() is None and not _station_opened(instance):
        died.set()
        process.terminate()


def _station_opened(instance):
    return any(event["type"] == "station" and event["state"] == "opened"
               for event in instance.events())


def _end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class ScenarioExpectation(pytest.Item):
    def __init__(self, *, line, triggered, **kwargs):
        super().__init__(**kwargs)
        self.line = line
        self.triggered = triggered

    def runtest(self):
        events = self.parent.outcomes().get(self.line)
        if not events:
            pytest.fail("no outcome: the trigger never fired" if self.triggered else
                        "no outcome: the line never ran (the run ended before it)", pytrace=False)
        # A trigger's line sets its expectation each time it fires: it fails when any did.
        failed = [event["reason"] for event in events if event["outcome"] != "passed"]
        if failed:
            pytest.fail("\n".join(failed), pytrace=False)

    def reportinfo(self):
        return self.path, self.line - 1, self.name
