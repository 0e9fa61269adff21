"""The package as apt sees it: its name, version and fields, dependencies that come from the
program's libraries and resolve on this system, the files it installs with their owners and
modes, and lintian's verdict."""

import gzip
import os
import re
import subprocess

import package_support as support
from package_support import PackageTestCase, deb_file, main, run

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
WINDOW_MODULE = "/usr/lib/trevano/window/trevano-window.so"
FILES = {
    "/usr/bin/trevano": "-rwxr-xr-x",
    WINDOW_MODULE: "-rw-r--r--",
    "/usr/share/applications/trevano.desktop": "-rw-r--r--",
    "/usr/share/bash-completion/completions/trevano": "-rw-r--r--",
    "/usr/share/doc/trevano/changelog.gz": "-rw-r--r--",
    "/usr/share/doc/trevano/copyright": "-rw-r--r--",
    "/usr/share/man/man1/trevano.1.gz": "-rw-r--r--",
    "/usr/share/icons/hicolor/scalable/apps/trevano.svg": "-rw-r--r--",
    **{f"/usr/share/icons/hicolor/{n}x{n}/apps/trevano.png": "-rw-r--r--" for n in ICON_SIZES},
}


def control_fields():
    fields = {}
    name = None
    for line in run("dpkg-deb", "-f", deb_file()).splitlines():
        if line.startswith(" "):
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(": ")
            fields[name] = value
    return fields


def relation_names(field):
    """Every package a Depends-style field names, alternatives included."""
    return {re.match(r"\s*([a-z0-9.+-]+)", alt).group(1)
            for group in field.split(",") for alt in group.split("|")}


class Contents(PackageTestCase):
    def test_fields(self):
        fields = control_fields()
        architecture = run("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(deb_file()), f"trevano_{support.VERSION}_{architecture}.deb")
        self.assertEqual(fields["Package"], "trevano")
        self.assertEqual(fields["Version"], support.VERSION)
        self.assertEqual(fields["Architecture"], architecture)
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<> ]+@[^@<> ]+>$")
        self.assertEqual(fields["Section"], "electronics")
        self.assertEqual(fields["Priority"], "optional")
        synopsis, _, long_description = fields["Description"].partition("\n")
        self.assertEqual(synopsis, "ergometer simulator for cardiac stress-test stations")
        self.assertGreater(len(long_description.splitlines()), 3)
        # Installed-Size, in KiB: the files' sizes, and at most a block for each folder.
        walk = list(os.walk(self.unpacked.root))
        file_bytes = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in walk
                         for f in files)
        installed = int(fields["Installed-Size"])
        self.assertGreaterEqual(installed, file_bytes // 1024)
        self.assertLessEqual(installed, (file_bytes + 4096 * len(walk)) // 1024 + 1)
        # The program says the version the package has.
        self.assertEqual(run(self.unpacked.program, "--version"), f"Trevano {support.VERSION}\n")

    def test_dependencies_are_the_libraries_of_the_program(self):
        depends = relation_names(control_fields()["Depends"])
        self.assertFalse({name for name in depends if name.endswith("-dev")})
        for binary in [self.unpacked.program, self.unpacked.path(WINDOW_MODULE)]:
            dynamic = run("readelf", "--dynamic", "--wide", binary)
            self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")
            for soname in re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic):
                with self.subTest(binary=binary, soname=soname):
                    owners = run("dpkg-query", "--search", f"*/{soname}")
                    packages = {owner.split(":")[0] for line in owners.splitlines()
                                for owner in line.split(": ")[0].split(", ")}
                    self.assertTrue(packages & depends, f"{soname} comes from {packages}")

    def test_headless_program_maps_no_window_library(self):
        dynamic = run("readelf", "--dynamic", "--wide", self.unpacked.program)
        needed = re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic)
        self.assertFalse([name for name in needed if re.match(r"libQt6(Widgets|Gui|Charts)", name)])

    def test_dependencies_resolve_on_this_system(self):
        result = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends",
                                 deb_file()], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"(?m)^(Inst trevano |trevano is already the newest)")

    def test_files_owners_and_modes(self):
        listed = {}
        for line in run("dpkg-deb", "--contents", deb_file()).splitlines():
            mode, owner, _, _, _, path = line.split(maxsplit=5)
            self.assertEqual(owner, "root/root", path)
            path = path.removeprefix(".").rstrip("/")
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)
            else:
                listed[path] = mode
        self.assertEqual(listed, FILES)

    def test_compressed_files_are_reproducible(self):
        for path in ["/usr/share/man/man1/trevano.1.gz", "/usr/share/doc/trevano/changelog.gz"]:
            with self.subTest(path), open(self.unpacked.path(path), "rb") as f:
                header = f.read(10)
                # gzip -9n: no file name, no time stamp, best compression.
                self.assertEqual(header[3], 0)
                self.assertEqual(header[4:8], b"\0\0\0\0")
                self.assertEqual(header[8], 2)
        with gzip.open(self.unpacked.path("/usr/share/doc/trevano/changelog.gz"), "rt") as f:
            self.assertEqual(f.readline(), f"trevano ({support.VERSION}) unstable; urgency=medium\n")

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", deb_file()],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    main()
