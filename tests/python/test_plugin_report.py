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
