#!/usr/bin/python3
"""Runs a stress test with rising load against the headless binary's physiological rider and
draws heart rate and blood pressure against time as an SVG (standard library only).

    scripts/rider_plot.py build/ci/src/app/trevano docs/rider-protocol.svg [rider words]

Stages of three minutes at 50, 100, 150 and 200 W set by the station's "W" command on the
virtual port, a measurement ("S") two minutes into each stage, then four minutes of recovery
without load; `status` is sampled over the control socket. One tick is one second of the rider's
time and runs every 5 ms, so the whole test takes a few seconds."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import tty

STAGE_S = 180
LOADS = (50, 100, 150, 200)
RECOVERY_S = 240
MEASURE_AT_S = (120,)
RECOVERY_MEASURE_AT_S = (30, 150)
SEED = "5"


class Control:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        for _ in range(500):
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                time.sleep(0.01)
        self.buffer = b""

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                raise SystemExit("the control socket closed")
            self.buffer += data
        reply, self.buffer = self.buffer.split(b"\n", 1)
        return reply.decode()

    def status(self):
        return json.loads(self.send("status")[3:])


def run_protocol(binary, rider):
    """Returns heart-rate samples (s, bpm), measurements (s, sys, dia) and the load steps."""
    with tempfile.TemporaryDirectory() as home:
        link = os.path.join(home, "station")
        control_path = os.path.join(home, "control")
        program = subprocess.Popen(
            [binary, "--headless", "--virtual", link, "--control", control_path, "--seed", SEED,
             "--tick-ms", "5", "--mounted", "--rider", rider],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, XDG_RUNTIME_DIR=home))
        try:
            program.stdout.readline()  # the port's path comes first
            station = os.open(link, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(station)
            control = Control(control_path)
            control.send("pause")
            start = control.status()["tick"]
            plan = []
            for stage, load in enumerate(LOADS):
                plan.append((stage * STAGE_S, b"W%d\r" % load))
                plan += [(stage * STAGE_S + t, b"S\r") for t in MEASURE_AT_S]
            recovery = len(LOADS) * STAGE_S
            plan.append((recovery, b"W0\r"))
            plan += [(recovery + t, b"S\r") for t in RECOVERY_MEASURE_AT_S]
            end = recovery + RECOVERY_S
            heart_rate, measured, last = [], [], None
            control.send("resume")
            while (now := control.status()["tick"] - start) <= end:
                while plan and plan[0][0] <= now:
                    os.write(station, plan.pop(0)[1])
                state = control.status()
                if state["heartRate"] > 0:  # 0 until the first tick shows a value
                    heart_rate.append((now, state["heartRate"]))
                result = (state["systolic"], state["diastolic"])
                if result != last and result[0] != 999:
                    measured.append((now, *result))
                last = result
                time.sleep(0.005)
            control.send("quit")
            os.close(station)
        finally:
            program.wait(timeout=10)
    return heart_rate, measured


WIDTH, HEIGHT = 820, 560
LEFT, RIGHT = 70, 70
PANELS = ((40, 250, 40, 200, "Heart rate (bpm)"), (310, 510, 40, 240, "Blood pressure (mmHg)"))


def draw(heart_rate, measured, rider):
    end = len(LOADS) * STAGE_S + RECOVERY_S
    x = lambda s: LEFT + (WIDTH - LEFT - RIGHT) * s / end
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
           f'<text x="{LEFT}" y="20" font-size="14">Stress test with rising load, rider '
           f'"{rider}" (stages of 3 min, then recovery)</text>']
    for top, bottom, low, high, title in PANELS:
        y = lambda v, top=top, bottom=bottom, low=low, high=high: (
            bottom - (bottom - top) * (v - low) / (high - low))
        for stage, load in enumerate(LOADS + (0,)):
            left = x(stage * STAGE_S)
            right = x(min((stage + 1) * STAGE_S, end)) if stage < len(LOADS) else x(end)
            shade = "#f2f2f2" if stage % 2 == 0 else "#ffffff"
            out.append(f'<rect x="{left:.1f}" y="{top}" width="{right - left:.1f}" '
                       f'height="{bottom - top}" fill="{shade}"/>')
            label = f"{load} W" if stage < len(LOADS) else "recovery"
            out.append(f'<text x="{(left + right) / 2:.1f}" y="{top + 14}" '
                       f'text-anchor="middle" fill="#666">{label}</text>')
        for value in range(low, high + 1, 20):
            out.append(f'<line x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y(value):.1f}" '
                       f'y2="{y(value):.1f}" stroke="#ddd"/>')
            out.append(f'<text x="{LEFT - 6}" y="{y(value) + 4:.1f}" '
                       f'text-anchor="end">{value}</text>')
        out.append(f'<text transform="translate(18,{(top + bottom) / 2}) rotate(-90)" '
                   f'text-anchor="middle">{title}</text>')
        out.append(f'<rect x="{LEFT}" y="{top}" width="{WIDTH - LEFT - RIGHT}" '
                   f'height="{bottom - top}" fill="none" stroke="#333"/>')
        if top == PANELS[0][0]:
            points = " ".join(f"{x(s):.1f},{y(v):.1f}" for s, v in heart_rate)
            out.append(f'<polyline points="{points}" fill="none" stroke="#c0392b" '
                       f'stroke-width="1.5"/>')
            target = 0.85 * (208 - 0.7 * 50)
            out.append(f'<line x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y(target):.1f}" '
                       f'y2="{y(target):.1f}" stroke="#c0392b" stroke-dasharray="4 4"/>')
            out.append(f'<text x="{WIDTH - RIGHT - 4}" y="{y(target) - 4:.1f}" '
                       f'text-anchor="end" fill="#c0392b">85 % of 208 - 0.7 x age</text>')
        else:
            for index, colour, name in ((1, "#2c3e50", "systolic"), (2, "#2980b9", "diastolic")):
                points = " ".join(f"{x(m[0]):.1f},{y(m[index]):.1f}" for m in measured)
                out.append(f'<polyline points="{points}" fill="none" stroke="{colour}"/>')
                for m in measured:
                    out.append(f'<circle cx="{x(m[0]):.1f}" cy="{y(m[index]):.1f}" r="3.5" '
                               f'fill="{colour}"/>')
                if measured:
                    out.append(f'<text x="{x(measured[-1][0]) + 6:.1f}" '
                               f'y="{y(measured[-1][index]) + 4:.1f}" fill="{colour}">{name}'
                               f'</text>')
    for minute in range(0, end // 60 + 1, 2):
        out.append(f'<text x="{x(minute * 60):.1f}" y="{PANELS[1][1] + 18}" '
                   f'text-anchor="middle">{minute}</text>')
    out.append(f'<text x="{(LEFT + WIDTH - RIGHT) / 2}" y="{PANELS[1][1] + 38}" '
               f'text-anchor="middle">Time (min; one tick is one second)</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    binary, target = sys.argv[1], sys.argv[2]
    rider = sys.argv[3] if len(sys.argv) > 3 else "physio"
    heart_rate, measured = run_protocol(binary, rider)
    with open(target, "w", encoding="utf-8") as file:
        file.write(draw(heart_rate, measured, rider))
    print(f"{target}: {len(heart_rate)} heart-rate samples, {len(measured)} measurements")


if __name__ == "__main__":
    main()
