"""The bash completion as the package installs it, run in bash with bash-completion loaded and
the package's program first on the path: every option of --help, the model numbers, file names
where a path is expected, process ids where a process is and nothing where a number is."""

import os
import re
import subprocess
import tempfile

from package_support import PackageTestCase, help_options, main

COMPLETION = "/usr/share/bash-completion/completions/trevano"
# Completes the words given as arguments, the last one being the word under the cursor.
COMPLETE = r"""
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_trevano trevano "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""
PATH_ARGUMENTS = {"PATH", "FILE", "DEVICE"}
NUMBER_ARGUMENTS = {"N"}
PROCESS_ARGUMENTS = {"PID"}


def words(line):
    """The words bash hands a completion for `line`: "=" and ":" are words of their own."""
    found = re.findall(r"[^\s=:]+|[=:]", line)
    return found + [""] if line.endswith((" ", "=")) else found


class Completion(PackageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.options = help_options(cls.unpacked.help_text())[0]
        cls.env = dict(os.environ, PATH=cls.unpacked.path("/usr/bin") + ":" + os.environ["PATH"])

    def offered(self, line):
        """The completions in the order bash gets them, each as often as it is offered."""
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "bash",
                                 self.unpacked.path(COMPLETION), line, *words(line)],
                                capture_output=True, text=True, env=self.env, check=True)
        return list(filter(None, result.stdout.split("\n")))

    def complete(self, line):
        return sorted(set(self.offered(line)))

    def test_every_option_of_the_help(self):
        for line in ["trevano ", "trevano -", "trevano --headless --model 1 "]:
            with self.subTest(line):
                self.assertEqual(self.complete(line), sorted(self.options))
        self.assertEqual(self.complete("trevano --m"), ["--model", "--mounted"])
        self.assertEqual(self.complete("trevano --headless --tick"), ["--tick-ms"])

    def test_each_option_offered_once(self):
        # The help names some options in more than one paragraph.
        for line in ["trevano ", "trevano --", "trevano --headless --d"]:
            with self.subTest(line):
                offered = self.offered(line)
                self.assertEqual(len(offered), len(set(offered)), offered)

    def test_model_numbers(self):
        for line in ["trevano --headless --model ", "trevano --headless --model="]:
            with self.subTest(line):
                self.assertEqual(self.complete(line), ["0", "1", "2"])
        self.assertEqual(self.complete("trevano --model 2"), ["2"])

    def test_rider_words(self):
        for line in ["trevano --rider ", "trevano --headless --rider="]:
            with self.subTest(line):
                self.assertEqual(self.complete(line), ["physio", "uniform"])

    def test_languages(self):
        for line in ["trevano --language ", "trevano --language="]:
            with self.subTest(line):
                self.assertEqual(self.complete(line), ["en", "zh"])

    def test_line_modes(self):
        for line in ["trevano --headless --line ", "trevano --headless --line="]:
            with self.subTest(line):
                self.assertEqual(self.complete(line), ["check", "strict"])

    def test_paths_and_numbers(self):
        self.assertLessEqual(set(self.options.values()) - {None},
                             PATH_ARGUMENTS | NUMBER_ARGUMENTS | PROCESS_ARGUMENTS
                             | {"R", "zh|en", "MODE"},
                             "an argument the completion does not know")
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "links"))
            open(os.path.join(folder, "ergo tty"), "w").close()
            expected = sorted(os.path.join(folder, n) for n in ["ergo tty", "links"])
            for option, argument in self.options.items():
                for line in [f"trevano {option} {folder}/", f"trevano {option}={folder}/"]:
                    with self.subTest(line):
                        if argument in PATH_ARGUMENTS:
                            self.assertEqual(self.complete(line), expected)
                        elif argument in NUMBER_ARGUMENTS and option != "--model":
                            self.assertEqual(self.complete(line), [])

    def test_process_ids(self):
        for option, argument in self.options.items():
            if argument in PROCESS_ARGUMENTS:
                for line in [f"trevano --headless {option} ", f"trevano --headless {option}="]:
                    with self.subTest(line):
                        self.assertIn(str(os.getpid()), self.complete(line))


if __name__ == "__main__":
    main()
