"""The Debian packages under test, unpacked into a temporary folder, and the options their
program's help lists. Tests take the folder with the built packages and the project's version as
their first two arguments."""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

PACKAGE_DIR = None
VERSION = None

# "  --device PATH     text" or "  -h, --help        text"
_HELP_ENTRY = re.compile(r"^  (-\S*(?: \S+)*)  +\S")


# The packages built from the project's install rules.
PACKAGES = ("trevano", "trevano-window", "python3-trevano")


def deb_file(package="trevano"):
    """The one file of `package` of this version in the folder."""
    found = glob.glob(os.path.join(PACKAGE_DIR, f"{package}_{VERSION}_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"not one package {package} of version {VERSION}: {found}")
    return found[0]


def run(*args, **kwargs):
    """Output of a command that must succeed."""
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


class Unpacked:
    """The files of `packages`, extracted as `dpkg-deb -x` does, under `root`."""

    def __init__(self, *packages):
        self._tmp = tempfile.TemporaryDirectory(prefix="trevano-package-")
        self.root = self._tmp.name
        for package in packages or ("trevano",):
            run("dpkg-deb", "-x", deb_file(package), self.root)

    def path(self, installed):
        return os.path.join(self.root, installed.lstrip("/"))

    @property
    def program(self):
        return self.path("/usr/bin/trevano")

    def help_text(self):
        return run(self.program, "--help")

    def cleanup(self):
        self._tmp.cleanup()


def help_options(help_text):
    """{long option: its argument's name or None} and {short option: long option}."""
    options, short = {}, {}
    for line in help_text.splitlines():
        match = _HELP_ENTRY.match(line)
        if not match:
            continue
        words = match.group(1).replace(",", "").split()
        names = [w for w in words if w.startswith("-")]
        argument = next((w for w in words if not w.startswith("-")), None)
        long_name = next(n for n in names if n.startswith("--"))
        options.setdefault(long_name, argument)
        short.update({n: long_name for n in names if not n.startswith("--")})
    return options, short


class PackageTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.unpacked = Unpacked()
        cls.addClassCleanup(cls.unpacked.cleanup)


def main():
    global PACKAGE_DIR, VERSION
    PACKAGE_DIR, VERSION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
