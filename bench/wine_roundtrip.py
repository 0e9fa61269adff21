"""Round trip of a 2-byte query and its 5-byte reply through COM1 under wine: trevano.exe against
the least a Win32 program can do on the same link (bench/win/responder.cpp), side by side.

Usage: /usr/bin/python3 bench/wine_roundtrip.py TREVANO_EXE [ROUNDS]. Builds the responder with
the MinGW-w64 compiler; a WINEPREFIX of its own, removed at the end."""

import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, env, **kwargs):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, **kwargs)


def measure(program, env, folder, rounds):
    bike, station_link = os.path.join(folder, "bike"), os.path.join(folder, "station")
    for link in (bike, station_link):
        if os.path.lexists(link):
            os.unlink(link)
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={bike}",
                              f"pty,raw,echo=0,link={station_link}"])
    while not (os.path.islink(bike) and os.path.islink(station_link)):
        time.sleep(0.01)
    fd = os.open(station_link, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    proc = subprocess.Popen(["wine", *program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    times = []
    try:
        # The first replies also wait for the program's start.
        for round_number in range(rounds + 20):
            start = time.perf_counter()
            os.write(fd, b"B\r")
            got = b""
            while len(got) < 5:
                if not select.select([fd], [], [], 30)[0]:
                    raise SystemExit(f"{program[0]}: no reply in round {round_number}")
                got += os.read(fd, 64)
            if round_number >= 20:
                times.append((time.perf_counter() - start) * 1e3)
    finally:
        proc.kill()
        proc.wait()
        os.close(fd)
        socat.kill()
        socat.wait()
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.95)], times[-1]


def main():
    exe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    folder = tempfile.mkdtemp(prefix="trevano-wine-bench-")
    env = dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    try:
        responder = os.path.join(folder, "responder.exe")
        run(["x86_64-w64-mingw32-g++-posix", "-O2", "-static", "-o", responder,
             os.path.join(HERE, "win", "responder.cpp")], env)
        run(["wineboot", "-i"], env, timeout=120)
        run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/t", "REG_SZ",
             "/d", os.path.join(folder, "bike"), "/f"], env, timeout=60)
        run(["wineserver", "-k"], env)
        run(["wineserver", "-w"], env)
        run(["wineserver", "-p"], env)
        run(["wineboot"], env, timeout=120)
        for name, program in [("responder.exe", [responder]),
                              ("trevano.exe", [exe, "--headless", "--device", "COM1",
                                               "--tick-ms", "600000"])]:
            median, p95, worst = measure(program, env, folder, rounds)
            print(f"{name:14} {rounds} rounds: median {median:.2f} ms, p95 {p95:.2f} ms, "
                  f"max {worst:.2f} ms")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
