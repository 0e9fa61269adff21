"""The README's shell commands work as written after its run and package commands: every path of
the source tree they name exists, every build folder they name is one those commands make, with
the program where they look for it, and the options they give the program are the program's."""

import glob
import json
import os
import re
import subprocess
import sys
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# Where the README's readers keep their clone.
CLONE_PREFIXES = ("~/trevano/", "/path/to/trevano/")
# The commands a user runs to use the program (the test command is the developers').
USER_SCRIPTS = ("scripts/run.sh", "scripts/package.sh")

BINARY = None


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def shell_blocks():
    return re.findall(r"^```sh\n(.*?)^```", read("README.md"), re.MULTILINE | re.DOTALL)


def commands(block):
    """The lines of a block without prompts and comments, continuations joined."""
    text = re.sub(r"\\\n\s*", " ", block)
    lines = []
    for line in text.splitlines():
        line = re.sub(r"(^|\s)#.*$", "", line).strip()
        lines.append(line[2:] if line.startswith("$ ") else line)
    return [line for line in lines if line]


def words(line):
    """The words of a command line, and the value of each NAME=value among them."""
    found = []
    for word in line.split():
        word = word.strip("'\"();&")
        found.append(word.split("=", 1)[1] if re.match(r"^[A-Z_]+=", word) else word)
    return found


def tree_path(word):
    """`word` as a path in the source tree, or None when it names none."""
    for prefix in CLONE_PREFIXES:
        if word.startswith(prefix):
            word = word[len(prefix):]
    word = word[2:] if word.startswith("./") else word
    top = word.split("/", 1)[0]
    if top == "build" or (top in os.listdir(SOURCE) and top not in (".", "..")):
        return word
    return None


def build_folders_of_user_scripts():
    """The build folders the run and package commands configure, from their presets."""
    presets = json.loads(read("CMakePresets.json"))
    folders = {p["name"]: p["binaryDir"].replace("${sourceDir}/", "")
               for p in presets["configurePresets"]}
    workflows = {w["name"]: w["steps"][0]["name"] for w in presets.get("workflowPresets", [])}
    made = set()
    for script in USER_SCRIPTS:
        text = read(script)
        for name in re.findall(r"cmake --preset (\S+)", text):
            made.add(folders[name])
        for name in re.findall(r"cmake --workflow --preset (\S+)", text):
            made.add(folders[workflows[name]])
    return made


class ReadmeCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lines = [line for block in shell_blocks() for line in commands(block)]
        cls.build = os.path.dirname(os.path.dirname(os.path.dirname(BINARY)))

    def test_the_readme_has_its_commands(self):
        self.assertIn("./scripts/run.sh", self.lines[0])
        self.assertGreater(len(self.lines), 10)

    def test_paths_of_the_source_tree_exist(self):
        for line in self.lines:
            for path in filter(None, map(tree_path, words(line))):
                if not path.startswith("build/"):
                    with self.subTest(line=line, path=path):
                        self.assertTrue(glob.glob(os.path.join(SOURCE, path)), "no such path")

    def test_build_folders_are_the_run_and_package_commands(self):
        made = build_folders_of_user_scripts()
        self.assertIn("build/release", made)
        for line in self.lines:
            for path in filter(None, map(tree_path, words(line))):
                if path.startswith("build/"):
                    with self.subTest(line=line, path=path):
                        folder = "/".join(path.split("/")[:2])
                        self.assertIn(folder, made, "a folder the user's commands do not make")
                        # The same layout in every build folder: this test's own shows it.
                        inside = path[len(folder) + 1:]
                        target = os.path.dirname(inside) if "*" in inside else inside
                        self.assertTrue(os.path.exists(os.path.join(self.build, target)),
                                        f"{inside} is not where a build puts it")

    def test_options_given_to_the_program_are_its_own(self):
        help_text = subprocess.run([BINARY, "--help"], capture_output=True, text=True,
                                   check=True).stdout
        known = set(re.findall(r"--[a-z][a-z-]*", help_text))
        checked = 0
        for line in self.lines:
            # The program as a command, not as the value of a variable.
            for call in re.findall(r"(?:^|[\s;{(])(?:[^\s=]*/src/app/)?trevano\s([^;&|}]*)", line):
                for option in re.findall(r"(?:^|\s)(--[a-z][a-z-]*)", call):
                    checked += 1
                    with self.subTest(line=line):
                        self.assertIn(option, known)
        self.assertGreater(checked, 5)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
