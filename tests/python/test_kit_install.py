"""Installing the kit with pip, as the README says: the source tree stays as it was, and pytest
finds the plugin of the installed kit by itself."""

import os
import pathlib
import shutil
import subprocess
import sys

KIT = pathlib.Path(__file__).parents[2] / "python"


def tree(folder):
    """Every path under `folder` but Python's byte code, which any import from it may leave."""
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*")
                  if "__pycache__" not in path.parts)


def test_pip_install_leaves_the_source_tree_clean_and_registers_the_plugin(tmp_path):
    source = tmp_path / "python"
    shutil.copytree(KIT, source, ignore=shutil.ignore_patterns("__pycache__"))
    before = tree(source)
    site = tmp_path / "site"
    # As a user installs it: byte code allowed, no network, the system's setuptools.
    env = {name: value for name, value in os.environ.items()
           if name not in ("PYTHONDONTWRITEBYTECODE", "PYTHONPATH")}
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index",
                    "--no-build-isolation", "--no-deps", "--target", str(site), str(source)],
                   env=env, check=True, capture_output=True)
    assert tree(source) == before
    (tmp_path / "test_station.py").write_text(
        "def test_alarm(trevano):\n    assert trevano.status()['model'] == 'Ergoline2.4K P10'\n")
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             "test_station.py"], cwd=tmp_path, capture_output=True, text=True,
                            env={**env, "PYTHONPATH": str(site)})
    assert result.returncode == 0, result.stdout + result.stderr
    assert "1 passed" in result.stdout
