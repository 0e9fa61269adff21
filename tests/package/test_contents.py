"""The packages as apt sees them: their names, versions and fields, dependencies that come from
the program's and the window's libraries (none of the window's for the program alone) and resolve
on this system, the files each installs with their owners and modes, and lintian's verdict."""

import gzip
import os
import re
import subprocess
import tempfile

import package_support as support
from package_support import PACKAGES, PackageTestCase, Unpacked, deb_file, main, run

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
WINDOW_MODULE = "/usr/lib/trevano/window/trevano-window.so"
KIT = "/usr/lib/python3/dist-packages/trevano"
# The kit's metadata, named by its version: the program's, from the one file of the version.
KIT_METADATA = "/usr/lib/python3/dist-packages/trevano-{version}.dist-info"
EXAMPLES = "/usr/share/doc/trevano/examples"
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def documentation(package):
    return {f"/usr/share/doc/{package}/changelog.gz": "-rw-r--r--",
            f"/usr/share/doc/{package}/copyright": "-rw-r--r--"}


def expected_files():
    """{package: {path: mode}} of what each package installs."""
    metadata = KIT_METADATA.format(version=support.VERSION)
    return {
        "trevano": {
            "/usr/bin/trevano": "-rwxr-xr-x",
            "/usr/share/bash-completion/completions/trevano": "-rw-r--r--",
            "/usr/share/man/man1/trevano.1.gz": "-rw-r--r--",
            **documentation("trevano"),
            "/usr/share/doc/trevano/README.md": "-rw-r--r--",
            # Every file the README's links name, where they name it.
            **{f"/usr/share/doc/trevano/docs/{name}": "-rw-r--r--"
               for name in os.listdir(os.path.join(SOURCE, "docs"))},
            **{f"{EXAMPLES}/{name}": "-rw-r--r--"
               for name in ["ser2net/trevano.yaml", "stress_station/station.py",
                            "stress_station/test_stress_protocol.py"]},
        },
        "trevano-window": {
            WINDOW_MODULE: "-rw-r--r--",
            "/usr/share/applications/trevano.desktop": "-rw-r--r--",
            "/usr/share/icons/hicolor/scalable/apps/trevano.svg": "-rw-r--r--",
            **{f"/usr/share/icons/hicolor/{n}x{n}/apps/trevano.png": "-rw-r--r--"
               for n in ICON_SIZES},
            "/usr/share/lintian/overrides/trevano-window": "-rw-r--r--",
            **documentation("trevano-window"),
        },
        "python3-trevano": {
            **{f"{KIT}/{name}.py": "-rw-r--r--"
               for name in ["__init__", "pytest_plugin", "simulator", "workfolder"]},
            **{f"{metadata}/{name}": "-rw-r--r--"
               for name in ["INSTALLER", "METADATA", "entry_points.txt", "top_level.txt"]},
            **documentation("python3-trevano"),
        },
    }


# What the window needs and the program alone must not pull in.
WINDOW_LIBRARIES = re.compile(r"^libqt6(widgets|gui|charts|opengl)")


def control_fields(package="trevano"):
    fields = {}
    name = None
    for line in run("dpkg-deb", "-f", deb_file(package)).splitlines():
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
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.window = Unpacked("trevano-window")
        cls.addClassCleanup(cls.window.cleanup)

    def test_fields(self):
        architecture = run("dpkg", "--print-architecture").strip()
        for package, arch, section in [("trevano", architecture, "electronics"),
                                       ("trevano-window", architecture, "electronics"),
                                       ("python3-trevano", "all", "python")]:
            with self.subTest(package):
                fields = control_fields(package)
                self.assertEqual(os.path.basename(deb_file(package)),
                                 f"{package}_{support.VERSION}_{arch}.deb")
                self.assertEqual(fields["Package"], package)
                self.assertEqual(fields["Version"], support.VERSION)
                self.assertEqual(fields["Architecture"], arch)
                self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<> ]+@[^@<> ]+>$")
                self.assertEqual(fields["Section"], section)
                self.assertEqual(fields["Priority"], "optional")
                synopsis, _, long_description = fields["Description"].partition("\n")
                self.assertEqual(synopsis, "ergometer simulator for cardiac stress-test stations")
                self.assertGreater(len(long_description.splitlines()), 3)
                # Installed-Size, in KiB: the files' sizes, and at most a block for each folder.
                unpacked = Unpacked(package)
                self.addCleanup(unpacked.cleanup)
                walk = list(os.walk(unpacked.root))
                file_bytes = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in walk
                                 for f in files)
                installed = int(fields["Installed-Size"])
                self.assertGreaterEqual(installed, file_bytes // 1024)
                self.assertLessEqual(installed, (file_bytes + 4096 * len(walk)) // 1024 + 1)
        # The program says the version the package has.
        self.assertEqual(run(self.unpacked.program, "--version"), f"Trevano {support.VERSION}\n")

    def test_dependencies_are_the_libraries_of_the_program_and_the_window(self):
        for package, binary in [("trevano", self.unpacked.program),
                                ("trevano-window", self.window.path(WINDOW_MODULE))]:
            depends = relation_names(control_fields(package)["Depends"])
            self.assertFalse({name for name in depends if name.endswith("-dev")})
            dynamic = run("readelf", "--dynamic", "--wide", binary)
            self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")
            for soname in re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic):
                with self.subTest(binary=binary, soname=soname):
                    owners = run("dpkg-query", "--search", f"*/{soname}")
                    packages = {owner.split(":")[0] for line in owners.splitlines()
                                for owner in line.split(": ")[0].split(", ")}
                    self.assertTrue(packages & depends, f"{soname} comes from {packages}")
        self.assertIn(f"trevano (= {support.VERSION})",
                      control_fields("trevano-window")["Depends"].split(", "))
        self.assertEqual(control_fields("python3-trevano")["Depends"],
                         "python3, python3-serial, python3-pytest")

    def test_the_program_alone_pulls_in_no_window_library(self):
        fields = control_fields()
        self.assertNotIn("Recommends", fields)
        self.assertNotIn("trevano-window", relation_names(fields["Depends"]))
        closure = run("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                      "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances",
                      *sorted(relation_names(fields["Depends"])))
        pulled = {line.strip() for line in closure.splitlines() if not line.startswith(" ")}
        self.assertFalse({name for name in pulled if WINDOW_LIBRARIES.match(name)}, pulled)

    def test_headless_program_maps_no_window_library(self):
        dynamic = run("readelf", "--dynamic", "--wide", self.unpacked.program)
        needed = re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic)
        self.assertFalse([name for name in needed if re.match(r"libQt6(Widgets|Gui|Charts)", name)])

    def test_dependencies_resolve_on_this_system(self):
        result = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends",
                                 *map(deb_file, PACKAGES)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for package in PACKAGES:
            self.assertRegex(result.stdout,
                             rf"(?m)^(Inst {package} |{package} is already the newest)")

    def test_files_owners_and_modes(self):
        for package in PACKAGES:
            listed = {}
            for line in run("dpkg-deb", "--contents", deb_file(package)).splitlines():
                mode, owner, _, _, _, path = line.split(maxsplit=5)
                self.assertEqual(owner, "root/root", path)
                path = path.removeprefix(".").rstrip("/")
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x", path)
                else:
                    listed[path] = mode
            with self.subTest(package):
                self.assertEqual(listed, expected_files()[package])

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

    def test_installing_all_and_removing_all_leaves_nothing(self):
        with tempfile.TemporaryDirectory(prefix="trevano-root-") as root:
            database = os.path.join(root, "var", "lib", "dpkg")
            for folder in ["info", "updates", "triggers"]:
                os.makedirs(os.path.join(database, folder))
            for name in ["status", "available"]:
                open(os.path.join(database, name), "w").close()
            # A root of its own: its dependencies are this system's, and no script may leave it.
            dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-not-root",
                    "--force-script-chrootless"]
            run(*dpkg, "--install", *map(deb_file, PACKAGES))

            def files():
                return {"/" + os.path.relpath(os.path.join(d, f), root)
                        for d, _, names in os.walk(root) for f in names
                        if not d.startswith(database)}

            self.assertEqual(files(), {path for listed in expected_files().values() for path in listed})
            # A run of the kit as root writes its byte code beside it.
            env = {name: value for name, value in os.environ.items()
                   if name != "PYTHONDONTWRITEBYTECODE"}
            env["PYTHONPATH"] = os.path.join(root, "usr", "lib", "python3", "dist-packages")
            run("/usr/bin/python3", "-c", "import trevano.pytest_plugin", env=env)
            self.assertTrue(os.path.isdir(os.path.join(root, KIT.lstrip("/"), "__pycache__")))

            run(*dpkg, "--purge", *PACKAGES)
            left = [d for d, _, _ in os.walk(root)
                    if not d.startswith(database) and not database.startswith(d)]
            self.assertEqual(left, [])

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning",
                                 *map(deb_file, PACKAGES)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    main()
