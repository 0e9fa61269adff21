"""A failing test shows Trevano's last log lines; the options reach the fixture."""

pytest_plugins = ["pytester"]


def test_a_failing_test_shows_the_last_log_lines(pytester):
    pytester.makepyfile("""
        def test_alarm(trevano):
            trevano.send("hr 190")
            assert trevano.status()["heartRate"] == 60
    """)
    result = pytester.runpytest_subprocess("-p", "trevano.pytest_plugin", "-p", "no:cacheprovider",
                                           "--trevano-model", "1", "--trevano-tick-ms", "50")
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["*trevano 1 log, last lines*",
                                 "*串口已经打开(Ergosana4.8K P10*", "*- Ctrl: hr 190"])


def test_an_unmet_expectation_fails_the_test_that_set_it_with_its_reason(pytester):
    pytester.makepyfile("""
        import pytest

        @pytest.mark.trevano(tick_ms=600000)
        def test_waits_for_a_poll(trevano):
            trevano.expect("station H within 5")

        @pytest.mark.trevano(tick_ms=600000)
        def test_fails_and_expects(trevano):
            trevano.expect("station O within 5")
            assert False, "the test's own failure"

        def test_without_expectations(trevano):
            trevano.send("hr 120")
    """)
    result = pytester.runpytest_subprocess("-p", "trevano.pytest_plugin", "-p", "no:cacheprovider",
                                           "-rA")
    result.assert_outcomes(failed=2, passed=1, errors=0)
    result.stdout.fnmatch_lines([
        "_* test_waits_for_a_poll _*",
        "expect station H within 5: the run ended first, at tick 0, * wall time after it was "
        "set; no H came at all",
    ])
    result.stdout.fnmatch_lines(["*the test's own failure*"])
    result.stdout.no_fnmatch_line("*ERROR at teardown*")
    result.stdout.no_fnmatch_line("*exit code 3*")
