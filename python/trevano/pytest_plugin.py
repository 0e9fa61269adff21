"""pytest plugin: the fixtures `trevano` and `trevano_factory`, their options and marker."""

import pytest

from trevano.simulator import LAST_LINES, Trevano, TrevanoError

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
        "trevano(model=0, seed=None, tick_ms=None, mounted=False, scenario=None): how the "
        "test's Trevano is started (over the --trevano-* options)")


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


@pytest.fixture
def trevano_factory(request):
    """Starts Trevano instances (keyword arguments over the options and the marker); every one
    is stopped at the end of the test, which fails unless each ends cleanly."""
    started = []
    request.node.trevano_instances = started

    def start(**overrides):
        instance = Trevano(**{**_settings(request.node), **overrides})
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
        raise TrevanoError("\n".join(failures))


@pytest.fixture
def trevano(trevano_factory):
    """A Trevano started for this test and stopped after it."""
    return trevano_factory()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if not report.failed:
        return
    for number, instance in enumerate(getattr(item, "trevano_instances", []), 1):
        lines = instance.log[-LAST_LINES:] + [f"stderr: {line}" for line in instance.stderr]
        report.sections.append((f"trevano {number} log, last lines", "\n".join(lines)))
