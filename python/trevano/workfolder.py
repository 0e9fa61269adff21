"""The temporary folder of one Trevano, and the removal of folders that a killed test left.

A killed test process runs no clean-up: its Trevano ends with it (--exit-with), but the folder
stays. Each folder holds a note of the processes that used it; the next start removes a folder
of this user once the note proves that none of them can still be running. Windows has no /proc
to prove it with: there a killed test's folder stays in the temporary folder."""

import json
import os
import shutil
import stat
import tempfile

PREFIX = "trevano-"
NOTE = "owners.json"


def _read(path):
    try:
        with open(path, encoding="ascii") as file:
            return file.read().strip()
    except OSError:
        return None


def _start_time(pid):
    """The start time of process `pid` in clock ticks since boot; None when it is not running
    (a zombie has ended). With the id, it names one process: an id taken over by a newer process
    has another."""
    stat_line = _read(f"/proc/{pid}/stat")
    if stat_line is None:
        return None
    # The name in parentheses may hold blanks: the state (field 3) and the start time (field 22)
    # are counted after it.
    fields = stat_line.rsplit(")", 1)[1].split()
    return None if fields[0] == "Z" else int(fields[19])


def _identity(pid):
    return {"pid": pid, "start": _start_time(pid)}


def _this_system():
    # Process ids repeat after a reboot and differ between pid namespaces.
    return {"boot": _read("/proc/sys/kernel/random/boot_id"),
            "pidNamespace": os.readlink("/proc/self/ns/pid")}


def make_folder():
    """A fresh private folder whose note names this process."""
    folder = tempfile.mkdtemp(prefix=PREFIX)
    note(folder)
    return folder


def note(folder, *pids):
    """Records this process and `pids` (its children) as the users of `folder`."""
    if os.name == "nt":
        return
    owners = {**_this_system(), "processes": [_identity(os.getpid())] +
              [_identity(pid) for pid in pids]}
    path = os.path.join(folder, NOTE)
    with open(path + ".new", "w", encoding="ascii") as file:
        json.dump(owners, file)
    os.replace(path + ".new", path)


def _abandoned(folder):
    """True only when the folder's note proves that no process of it is running."""
    try:
        with open(os.path.join(folder, NOTE), encoding="ascii") as file:
            owners = json.load(file)
        here = _this_system()
        if owners["boot"] != here["boot"]:
            return True
        if owners["pidNamespace"] != here["pidNamespace"]:
            return False
        return all(process["start"] is not None and
                   _start_time(process["pid"]) != process["start"]
                   for process in owners["processes"])
    except (OSError, ValueError, KeyError, TypeError):
        return False


def remove_abandoned_folders():
    """Removes the folders of this user that killed test processes left behind."""
    if os.name == "nt":
        return
    try:
        entries = list(os.scandir(tempfile.gettempdir()))
    except OSError:
        return
    for entry in entries:
        if not entry.name.startswith(PREFIX):
            continue
        try:
            info = entry.stat(follow_symlinks=False)
        except OSError:
            continue
        if stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid() and _abandoned(entry.path):
            shutil.rmtree(entry.path, ignore_errors=True)
