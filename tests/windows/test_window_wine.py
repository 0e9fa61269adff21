"""trevano.exe shows its window under wine, on an X server of the test's own (Xvfb): the operator
picks COM1 and a model in the lists, opens the port, and the station on the line's other end gets
its replies byte for byte through the window. Its Exit button ends the run with 0 and saves the
port and the model where stations' machines keep them (section "Ergo", values "Default" and
"Port" in the registry); the next start reads them back, so the port opens at once. A port is
listed by its own COM name, once however the command line spells it, and nothing numbers it in
the registry.

Skipped when trevano.exe was built without its window (no trevano-window.dll beside it)."""

import os
import select
import subprocess
import unittest

from conftest import EXE, TIMEOUT, Station, WinePrefix, wait_until

TITLE = "Ergoline功率自行车模拟器"
SETTINGS = r"HKCU\Software\应用程序向导生成的本地应用程序\trevano\Ergo"
# The dialog's template in dialog units: its size, and the rectangles of the controls the
# operator uses (the lists as they show closed).
DIALOG = (320, 205)
PORT_LIST = (66, 6, 186, 12)
MODEL_LIST = (67, 25, 68, 12)
REFRESH = (252, 5, 50, 14)
OPEN = (144, 24, 50, 14)
EXIT = (263, 179, 50, 14)
P3_MODEL = 2
P3_IDENTITY = b"0900P03V243\r"


def start_xvfb():
    """An X server on a display number it chooses itself, and that number once it takes clients."""
    ready, told = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-nolisten", "tcp",
                               "-screen", "0", "1024x768x24"], pass_fds=(told,),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(told)
    number = b""
    try:
        while not number.endswith(b"\n"):
            if not select.select([ready], [], [], TIMEOUT)[0]:
                raise AssertionError(f"Xvfb told no display within {TIMEOUT} s")
            chunk = os.read(ready, 16)
            if not chunk:
                raise AssertionError("Xvfb ended before it told its display")
            number += chunk
    except BaseException:
        server.kill()
        server.wait()
        raise
    finally:
        os.close(ready)
    return server, ":" + number.decode().strip()


class WineWindow(WinePrefix):
    @classmethod
    def setUpClass(cls):
        if os.path.isfile(EXE) and not os.path.isfile(
                os.path.join(os.path.dirname(EXE), "trevano-window.dll")):
            raise unittest.SkipTest("trevano.exe was built without its window")
        cls.xvfb, cls.display = start_xvfb()
        cls.x_env = dict(os.environ, DISPLAY=cls.display)
        try:
            super().setUpClass()
        except BaseException:
            cls.stop_xvfb()
            raise

    @classmethod
    def boot(cls):
        # wine's desktop draws on the display of the prefix's first program, wineboot.
        cls.env["DISPLAY"] = cls.display
        super().boot()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.stop_xvfb()

    @classmethod
    def stop_xvfb(cls):
        if cls.xvfb.poll() is None:
            cls.xvfb.terminate()
            cls.xvfb.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.x_env, capture_output=True, text=True,
                              timeout=TIMEOUT).stdout.split()

    def shown(self):
        """The ids of the program's windows that are on the screen: the dialog and its popups."""
        return set(self.xdotool("search", "--onlyvisible", "--class", r"^trevano\.exe$"))

    def start_window(self, *args):
        """Runs trevano.exe with its window until the dialog shows, and takes its geometry."""
        log = open(os.path.join(self.folder, "window.log"), "wb")
        self.addCleanup(log.close)
        window = subprocess.Popen(["wine", EXE, *args], stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT, env=self.env)
        self.addCleanup(self.stop, window)

        def dialogs():
            self.assertIsNone(window.poll(), "trevano.exe ended before its window showed")
            return self.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$")

        wait_until(dialogs, "the dialog")
        shape = dict(line.split("=") for line in self.xdotool(
            "getwindowgeometry", "--shell", dialogs()[0]))
        self.geometry = [int(shape[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")]
        return window

    @staticmethod
    def stop(window):
        if window.poll() is None:
            window.kill()
            window.wait()

    def click(self, control):
        """Clicks the middle of `control`, a rectangle of the template in dialog units."""
        x, y, width, height = control
        left, top, pixels_wide, pixels_high = self.geometry
        self.xdotool("mousemove", str(round(left + (x + width / 2) * pixels_wide / DIALOG[0])),
                     str(round(top + (y + height / 2) * pixels_high / DIALOG[1])), "click", "1")

    def choose(self, drop_down_list, row):
        """Opens the list and takes its entry `row` (0 for the first, -1 for the last)."""
        before = self.shown()
        self.click(drop_down_list)
        wait_until(lambda: self.shown() - before, "the list's popup")
        keys = ["End"] if row < 0 else ["Home", *["Down"] * row]
        self.xdotool("key", *keys, "Return")
        wait_until(lambda: not self.shown() - before, "the list's popup to close")

    def saved_settings(self):
        """The values of the settings' key, by name: (type, data)."""
        query = subprocess.run(["wine", "reg", "query", SETTINGS], capture_output=True,
                               env=dict(self.env, LC_ALL="C.UTF-8"), timeout=TIMEOUT)
        self.assertEqual(query.returncode, 0, query.stderr)
        values = {}
        for line in query.stdout.decode(errors="replace").splitlines():
            if line.startswith("    ") and len(line.split(None, 2)) == 3:
                name, kind, data = line.split(None, 2)
                values[name] = (kind, data.strip())
        return values

    def registry_keys(self):
        """The names of the keys under the program's key."""
        query = subprocess.run(["wine", "reg", "query", SETTINGS.rsplit("\\", 1)[0]],
                               capture_output=True, env=dict(self.env, LC_ALL="C.UTF-8"),
                               timeout=TIMEOUT)
        self.assertEqual(query.returncode, 0, query.stderr)
        return [line.rsplit("\\", 1)[-1] for line in query.stdout.decode(errors="replace")
                .splitlines() if line.startswith("HKEY")]

    def end(self, window):
        self.click(EXIT)
        self.assertEqual(window.wait(timeout=TIMEOUT), 0)

    def test_the_chosen_port_answers_and_the_next_start_opens_it_again(self):
        _, station = self.line_pair()
        window = self.start_window()
        # COM1 is the first port wine lists; opening is enabled by a refresh only.
        self.choose(PORT_LIST, 0)
        self.choose(MODEL_LIST, P3_MODEL)
        self.click(REFRESH)
        self.click(OPEN)
        self.assertEqual(station.ask(b"I\r", len(P3_IDENTITY)), P3_IDENTITY)
        station.send(b"X\r")
        self.assertEqual(station.ask(b"100\r", 5), b"100\r\n")
        self.end(window)

        saved = self.saved_settings()
        self.assertEqual(saved.get("Default"), ("REG_DWORD", f"0x{P3_MODEL:x}"))
        self.assertEqual(saved.get("Port", ("",))[0], "REG_SZ")
        self.assertIn("COM1", saved["Port"][1])
        # The port's description, or a fixed text where it has none, and its own number: no path.
        entry = saved["Port"][1]
        self.assertTrue(entry.endswith(" (COM1)"), entry)
        self.assertFalse(entry.startswith("COM"), entry)
        self.assertNotIn("\\", entry)
        self.assertNotIn("SerialPorts", self.registry_keys())

        window = self.start_window()
        self.click(OPEN)
        self.assertEqual(station.ask(b"I\r", len(P3_IDENTITY)), P3_IDENTITY)
        self.end(window)

    def test_a_port_named_on_the_command_line_is_the_listed_port_of_that_name(self):
        # Named again in either spelling, COM1 adds no entry: the last one stays the same.
        last = {}
        for args in ((), ("--device", "COM1", "--device", r"\\.\COM1")):
            window = self.start_window(*args)
            self.choose(PORT_LIST, -1)
            self.click(REFRESH)
            self.end(window)
            last[args] = self.saved_settings()["Port"][1]
        self.assertEqual(len(set(last.values())), 1, last)


if __name__ == "__main__":
    unittest.main()
