"""What a killed test process leaves: no Trevano, and a folder that the next start removes, while
every folder that is not provably abandoned stays."""

import json
import os
import select
import subprocess
import sys
import tempfile

import pytest

from trevano import Trevano
from trevano import workfolder

NO_TICK = 600000
ENDED_WITHIN = 10

# A test process that starts Trevano and says where, then waits to be killed.
STARTER = """
import sys
from trevano import Trevano
instance = Trevano(tick_ms=10).start()
print(instance.process.pid, instance.folder, instance.port, instance.control, flush=True)
sys.stdin.read()
"""


@pytest.fixture
def temporary_folders(tmp_path, monkeypatch):
    """Where the kit makes its temporary folders, for this test alone."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return tmp_path


def test_a_killed_test_process_leaves_no_trevano_and_its_folder_goes_next_time(
        temporary_folders):
    env = dict(os.environ, TMPDIR=str(temporary_folders))
    with subprocess.Popen([sys.executable, "-c", STARTER], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, env=env, text=True) as starter:
        pid, folder, *paths = starter.stdout.readline().split()
        trevano = os.pidfd_open(int(pid))
        starter.kill()
    try:
        ended, _, _ = select.select([trevano], [], [], ENDED_WITHIN)
    finally:
        os.close(trevano)
    assert ended, f"Trevano {pid} outlived the process that started it"
    # It ended as on SIGTERM: its port, the port's lock and its socket are gone.
    assert not [path for path in paths + [paths[0] + ".lock"] if os.path.lexists(path)]
    assert os.path.isdir(folder)

    with Trevano(tick_ms=NO_TICK) as fresh:
        assert not os.path.lexists(folder)
        assert os.listdir(temporary_folders) == [os.path.basename(fresh.folder)]


def ended_process():
    """The identity of a process that has run and ended."""
    with subprocess.Popen(["cat"], stdin=subprocess.PIPE) as process:
        identity = workfolder._identity(process.pid)
    return identity


def write_note(folder, **changes):
    owners = {**workfolder._this_system(), "processes": [ended_process()], **changes}
    with open(os.path.join(folder, workfolder.NOTE), "w") as file:
        json.dump(owners, file)


def make(root, name, what):
    """A folder, link or file named `name` in `root`, as `what` says."""
    path = os.path.join(root, name)
    if what == "link":
        target = os.path.join(root, "elsewhere")
        os.mkdir(target)
        write_note(target)
        os.symlink(target, path)
        return
    if what == "file":
        open(path, "w").close()
        return
    os.mkdir(path)
    if what == "ended":
        write_note(path)
    elif what == "other boot":
        write_note(path, boot="00000000-0000-0000-0000-000000000000",
                   processes=[{"pid": os.getpid(), "start": 1}])
    elif what == "other pid namespace":
        write_note(path, pidNamespace="pid:[1]")
    elif what == "running":
        workfolder.note(path)
    elif what == "one of two running":
        write_note(path, processes=[ended_process(), workfolder._identity(os.getpid())])
    elif what == "unreadable note":
        with open(os.path.join(path, workfolder.NOTE), "w") as file:
            file.write("{")
    elif what == "another user's":
        write_note(path)
        os.chown(path, 65534, 65534)


@pytest.mark.parametrize("what, removed", [
    ("ended", True),
    ("other boot", True),
    ("running", False),
    ("one of two running", False),
    ("other pid namespace", False),
    ("no note", False),
    ("unreadable note", False),
    ("link", False),
    ("file", False),
    pytest.param("another user's", False, marks=pytest.mark.skipif(
        os.geteuid() != 0, reason="only root can make a folder of another user")),
])
def test_only_folders_that_are_provably_abandoned_are_removed(temporary_folders, what, removed):
    make(temporary_folders, "trevano-left", what)
    make(temporary_folders, "other-left", "ended")
    before = sorted(os.listdir(temporary_folders))
    workfolder.remove_abandoned_folders()
    after = sorted(os.listdir(temporary_folders))
    assert after == [name for name in before if not (removed and name == "trevano-left")]
    if what == "link":
        assert os.listdir(os.path.join(temporary_folders, "elsewhere")) == [workfolder.NOTE]
