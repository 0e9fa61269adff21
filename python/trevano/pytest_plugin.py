"""pytest plugin: the fixtures `trevano` and `trevano_factory`, their options and marker."""

import pytest

from trevano.simulator import LAST_LINES, Trevano, TrevanoError, check_binary, find_binary

# pytest leaves the kit's own frames out of a failure's traceback: the test's line is the news.
__tracebackhide__ = True

# {the binary setting: its path, or the TrevanoError that makes it unusable}, for the session.
_BINARIES = pytest.StashKey()

_OPTIONS = (
    ("binary", str, "the trevano program (default: $TREVANO, else trevano on PATH)"),
    ("model", int, "ergometer model: 0, 1 (P10) or 2 (P3); default 0"),
    ("seed", int, "seed of the random source (default: the clock)"),
    ("tick_ms", int, "simulation tick in ms (default 1000)"),
)


def pytest_addoption(parser):
    group = parser.getgroup("trevano", "Trevano ergometer simulator")
    for name, kind, text in _OPTIONS:
        group.addoption("--trevano-" + name.replace("_", "-"), dest="trevano_" + name,
                        type=kind, default=None, help=text)


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "trevano(model=0, seed=None, tick_ms=None, mounted=False, scenario=None, rider=None): "
        "how the test's Trevano is started (over the --trevano-* options)")
    config.stash[_BINARIES] = {}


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
    is stopped at the end of the test, which fails unless each ends cleanly."""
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
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    # A failure whose message holds the log lines shows them once.
    if not report.failed or (call.excinfo and getattr(call.excinfo.value, "shows_log", False)):
        return
    for number, instance in enumerate(getattr(item, "trevano_instances", []), 1):
        lines = instance.log[-LAST_LINES:] + [f"stderr: {line}" for line in instance.stderr]
        report.sections.append((f"trevano {number} log, last lines", "\n".join(lines)))
