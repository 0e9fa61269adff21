"""The build backend of the kit: setuptools' own, run on a copy of the sources, so that building
or installing leaves no build/ or *.egg-info folder in the source tree."""

import functools
import os
import shutil
import tempfile

from setuptools import build_meta


def _in_a_copy(hook):
    @functools.wraps(hook)
    def run(*args, **kwargs):
        # Output folders given relative to the source tree stay where they were meant to be.
        args = [os.path.abspath(arg) if isinstance(arg, str) else arg for arg in args]
        source = os.getcwd()
        with tempfile.TemporaryDirectory(prefix="trevano-build-") as folder:
            copy = os.path.join(folder, "source")
            shutil.copytree(source, copy, ignore=shutil.ignore_patterns(
                "build", "*.egg-info", "__pycache__"))
            os.chdir(copy)
            try:
                return hook(*args, **kwargs)
            finally:
                os.chdir(source)

    return run


get_requires_for_build_wheel = _in_a_copy(build_meta.get_requires_for_build_wheel)
get_requires_for_build_sdist = _in_a_copy(build_meta.get_requires_for_build_sdist)
prepare_metadata_for_build_wheel = _in_a_copy(build_meta.prepare_metadata_for_build_wheel)
build_wheel = _in_a_copy(build_meta.build_wheel)
build_sdist = _in_a_copy(build_meta.build_sdist)
