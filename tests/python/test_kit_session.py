"""The kit in a station's own pytest session: the rider chosen with rider=, an unusable binary
reported once for the whole session with what was tried, and failure reports that show the
test's own lines and Trevano's last log lines once, without the kit's frames."""

import sys

import pytest

from trevano import Trevano

pytest_plugins = ["pytester"]

NO_TICK = 600000
PLUGIN = ("-p", "trevano.pytest_plugin", "-p", "no:cacheprovider")
FIRST_LOG_LINE = "串口已经打开(Ergoline2.4K P10,COM1)!"


@pytest.mark.trevano(tick_ms=NO_TICK, rider="physio age=60 response=hypertensive")
def test_the_marker_chooses_the_rider(trevano):
    rider = trevano.status()["rider"]
    assert (rider["model"], rider["age"], rider["response"]) == ("physio", 60, "hypertensive")


def test_trevano_takes_the_rider():
    with Trevano(tick_ms=NO_TICK, rider="physio fitness=300") as instance:
        assert instance.status()["rider"]["fitness"] == 300
    with Trevano(tick_ms=NO_TICK) as instance:
        assert instance.status()["rider"] == "uniform"


def broken_binaries(folder):
    """{case: (the --trevano-binary value, what the report says of it)}"""
    not_a_program = folder / "not-a-program"
    not_a_program.write_bytes(b"\x00\x01 no program\n")
    not_a_program.chmod(0o755)
    impostor = folder / "impostor"
    impostor.write_text(f"#!{sys.executable}\nprint('socat 1.7')\n")
    impostor.chmod(0o755)
    return {
        "missing": ("/nonexistent/trevano",
                    "trevano binary not found: '/nonexistent/trevano' (given)"),
        "not a program": (str(not_a_program), "cannot run: [Errno 8] Exec format error"),
        "another program": (str(impostor), "is not Trevano: '--version' gave exit code 0, "
                                           "'socat 1.7'"),
    }


def test_an_unusable_binary_is_reported_once_a_session(pytester):
    pytester.makepyfile("""
        import pytest

        @pytest.mark.parametrize("model", [0, 1, 2])
        def test_station(trevano_factory, model):
            trevano_factory(model=model)

        def test_alarm(trevano):
            pass

        def test_without_trevano():
            pass
    """)
    for case, (binary, reported) in broken_binaries(pytester.path).items():
        result = pytester.runpytest_subprocess(*PLUGIN, "-rs", "--trevano-binary", binary)
        text = result.stdout.str()
        assert result.ret == pytest.ExitCode.TESTS_FAILED, case
        result.assert_outcomes(failed=1, skipped=3, passed=1)
        assert text.count(reported) == 1, (case, text)
        assert "no usable trevano binary (reported with the first test that needed it)" in text


@pytest.mark.parametrize("body, shown", [
    ('trevano.wait_for_log("never", timeout=0.1)', "no log line matched /never/"),
    ('assert trevano.status()["heartRate"] == 60', "assert 72 == 60"),
    ('trevano.process.kill()', "did not end cleanly (exit code -9)"),
], ids=["kit error", "assertion", "teardown"])
def test_a_failure_shows_the_test_and_the_log_once(pytester, body, shown):
    pytester.makepyfile(f"""
        def test_alarm(trevano):
            trevano.send("hr 72")
            {body}
    """)
    result = pytester.runpytest_subprocess(*PLUGIN, "--trevano-tick-ms", str(NO_TICK))
    text = result.stdout.str()
    assert shown in text
    assert text.count(FIRST_LOG_LINE) == 1, text
    assert text.count("- Ctrl: hr 72") == 1, text
    # The test's own line is there; the kit's source is not.
    assert "test_a_failure_shows_the_test_and_the_log_once.py:" in text or "teardown" in body
    for frame in ("simulator.py:", "pytest_plugin.py:", "workfolder.py:"):
        assert frame not in text, text
