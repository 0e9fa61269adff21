"""The set-up by purpose: the run command installs what building and running need and no test or
packaging tool, the test and package commands add theirs, each script asks for its own purpose,
and every package named is one Debian knows (the test command has installed them all)."""

import os
import re
import subprocess
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SETUP = os.path.join(SOURCE, "scripts", "setup.sh")

# What only testing, fuzzing, analysis or packaging needs.
TEST_TOOLS = {"libgtest-dev", "libgmock-dev", "googletest", "libbenchmark-dev", "socat", "procps",
              "python3-pytest", "python3-serial", "ser2net", "python3-pip",
              "python3-setuptools", "python3-wheel", "python3-venv", "clang", "libclang-rt-14-dev",
              "clang-tidy", "clang-format", "cppcheck", "xvfb", "xauth", "librsvg2-bin",
              "lintian", "man-db", "bash-completion", "valgrind"}
PACKAGE_TOOLS = {"dpkg-dev", "file"}
# What a build of the program cannot do without.
BUILD_NEEDS = {"build-essential", "cmake", "ninja-build", "pkg-config", "python3", "qt6-base-dev",
               "qt6-serialport-dev", "qt6-charts-dev", "qt6-tools-dev", "libasound2-dev"}

SCRIPTS = {"scripts/run.sh": "run", "scripts/test.sh": "test", "scripts/package.sh": "package",
           "bench/run.sh": "test"}


def listed(purpose):
    result = subprocess.run(["bash", SETUP, purpose, "--list"], capture_output=True, text=True,
                            check=True)
    return result.stdout.split()


class SetupPurposes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lists = {purpose: listed(purpose) for purpose in ("run", "test", "package")}

    def test_run_needs_no_test_or_packaging_tool(self):
        run = set(self.lists["run"])
        self.assertLessEqual(BUILD_NEEDS, run)
        self.assertEqual(run & (TEST_TOOLS | PACKAGE_TOOLS), set())

    def test_test_and_package_add_their_tools_to_run(self):
        run = set(self.lists["run"])
        for purpose, tools in [("test", TEST_TOOLS | PACKAGE_TOOLS), ("package", PACKAGE_TOOLS)]:
            with self.subTest(purpose=purpose):
                self.assertEqual(set(self.lists[purpose]), run | tools)

    def test_each_package_is_named_once_and_known(self):
        for purpose, packages in self.lists.items():
            with self.subTest(purpose=purpose):
                self.assertEqual(len(packages), len(set(packages)))
        every = sorted(set(self.lists["test"]) | set(self.lists["package"]))
        result = subprocess.run(["dpkg-query", "-W", "-f=${Package}\\n", *every],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(sorted(result.stdout.split()), every)

    def test_each_script_asks_for_its_purpose(self):
        for script, purpose in SCRIPTS.items():
            with open(os.path.join(SOURCE, script), encoding="utf-8") as f:
                calls = re.findall(r"scripts/setup\.sh\b(.*)", f.read())
            with self.subTest(script=script):
                self.assertEqual([call.split()[0] for call in calls], [purpose])

    def test_a_missing_or_unknown_purpose_is_refused(self):
        for arguments in [[], ["all"], ["run", "--lists"]]:
            with self.subTest(arguments=arguments):
                result = subprocess.run(["bash", SETUP, *arguments], capture_output=True,
                                        text=True)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertIn("usage:", result.stderr)


if __name__ == "__main__":
    unittest.main()
