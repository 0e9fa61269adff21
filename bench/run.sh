#!/usr/bin/env bash
# Builds the release benchmarks and runs them all: engine throughput, log store, reply latency
# against the floor, the control socket, the control socket and held replies under a flood, a log
# reader that pauses, idle cost, flood against the floor, the window at a 1 ms tick with its chart
# shown, the window's start-up to its first painted frame, headless start-up against socat and
# many instances side by side.
# Usage: bench/run.sh [latency-rounds] [idle-seconds] [window-seconds] [starts] [instances-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-10000}
idle=${2:-60}
window=${3:-600}
starts=${4:-40}
instances_seconds=${5:-60}
bash scripts/setup.sh test
cmake --preset bench >/dev/null
cmake --build --preset bench

bin=build/bench
echo "== Engine throughput"
"$bin/bench/trevano_engine_bench" --benchmark_min_time=0.5
echo
echo "== Log store"
"$bin/bench/trevano_log_bench" 1000000 5
echo
echo "== Window at a 1 ms tick, chart and panel shown"
"$bin/bench/trevano_window_bench" "$window"
echo
echo "== Window start-up to the first painted frame"
"$bin/bench/trevano_window_bench" --startup "$bin/src/app/trevano" 20
echo
echo "== Reply latency"
"$bin/bench/trevano_pty_bench" latency "$bin/src/app/trevano" "$rounds"
echo
echo "== Control socket"
"$bin/bench/trevano_pty_bench" control "$bin/src/app/trevano" "$rounds"
echo
echo "== Control socket and held replies under a flood"
python3 -B bench/control_flood.py "$bin/src/app/trevano"
echo
echo "== A reader of the log that pauses for 2 s"
"$bin/bench/trevano_pty_bench" slow-reader "$bin/src/app/trevano" 3
echo
echo "== Flood"
"$bin/bench/trevano_pty_bench" flood "$bin/src/app/trevano" 1000000
echo
echo "== Idle"
"$bin/bench/trevano_pty_bench" idle "$bin/src/app/trevano" "$idle"
echo
echo "== Start-up to a usable virtual port"
"$bin/bench/trevano_startup_bench" startup "$bin/src/app/trevano" "$starts"
echo
echo "== Many instances"
"$bin/bench/trevano_startup_bench" instances "$bin/src/app/trevano" 64 "$instances_seconds"
