"""The man page as the package installs it: man finds it, it renders without a warning, it has
the sections a reader looks for, and it lists the options and exit codes of the program's --help."""

import os
import re
import subprocess

import package_support as support
from package_support import PackageTestCase, help_options, main

MAN_PAGE = "/usr/share/man/man1/trevano.1.gz"
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "WINDOW", "HEADLESS MODE", "ERGOMETER COMMANDS",
            "CONTROL COMMANDS", "OPERATION LOG", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
            "EXAMPLES", "SEE ALSO"]
# A terminal of 80 columns in a UTF-8 locale: the window's captions are Chinese.
MAN_ENV = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")


def sections(rendered):
    """{heading: its lines}"""
    found = {}
    for line in rendered.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*", line):
            heading = line
            found[heading] = []
        elif found:
            found[heading].append(line)
    return found


def tags(lines):
    """The tags of a section's tagged paragraphs (.TP), as man shows them."""
    return [line.strip() for line in lines if re.match(r" {7}\S", line)]


class ManPage(PackageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        result = subprocess.run(["man", "--warnings", "-l", cls.unpacked.path(MAN_PAGE)],
                                capture_output=True, text=True, env=MAN_ENV)
        cls.status, cls.rendered, cls.warnings = result.returncode, result.stdout, result.stderr
        cls.sections = sections(cls.rendered)
        cls.help = cls.unpacked.help_text()

    def test_renders_without_warnings(self):
        self.assertEqual(self.status, 0)
        self.assertEqual(self.warnings, "")
        self.assertEqual(list(self.sections), SECTIONS)
        self.assertEqual(self.sections["NAME"][0].strip(),
                         "trevano - ergometer simulator for cardiac stress-test stations")
        self.assertRegex(self.rendered.rstrip().splitlines()[-1],
                         rf"^Trevano {re.escape(support.VERSION)} +\d{{4}}-\d\d-\d\d +TREVANO\(1\)$")

    def test_man_finds_it_by_name(self):
        found = subprocess.run(["man", "-M", self.unpacked.path("/usr/share/man"), "-w",
                                "trevano"], capture_output=True, text=True, env=MAN_ENV)
        self.assertEqual(found.stdout.strip(), self.unpacked.path(MAN_PAGE))

    def test_options_are_the_ones_of_the_help(self):
        help_terms = [m.group(1) for m in map(re.compile(r"^  (-\S*(?: \S+)*)  ").match,
                                              self.help.splitlines()) if m]
        option_tags = [t for t in tags(self.sections["OPTIONS"]) if t.startswith("-")]
        self.assertEqual(option_tags, help_terms)
        synopsis = " ".join(self.sections["SYNOPSIS"])
        for option in help_options(self.help)[0]:
            self.assertRegex(synopsis, rf"{option}\b")

    def test_exit_codes_are_the_ones_of_the_help(self):
        exit_paragraph = self.help.split("Exit status:\n", 1)[1].split("\n\n")[0]
        help_codes = re.findall(r"(?m)^  (\d+)  ", exit_paragraph)
        man_codes = [t.split()[0] for t in tags(self.sections["EXIT STATUS"])]
        self.assertEqual(man_codes, help_codes)
        self.assertEqual(help_codes, ["0", "1", "2"])


if __name__ == "__main__":
    main()
