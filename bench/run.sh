#!/usr/bin/env bash
# Builds the release benchmarks and runs them all: engine throughput, log store, reply latency
# against the floor, the control socket, a log reader that pauses, idle cost, flood against the
# floor and the window at a 1 ms tick with its chart shown.
# Usage: bench/run.sh [latency-rounds] [idle-seconds] [window-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-10000}
idle=${2:-60}
window=${3:-600}
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench

bin=build/bench
echo "== Engine throughput"
"$bin/bench/trevano_engine_bench" --benchmark_min_time=0.5
echo
echo "== Log store"
"$bin/bench/trevano_log_bench" 1000000
echo
echo "== Window at a 1 ms tick, chart and panel shown"
"$bin/bench/trevano_window_bench" "$window"
echo
echo "== Reply latency"
"$bin/bench/trevano_pty_bench" latency "$bin/src/app/trevano" "$rounds"
echo
echo "== Control socket"
"$bin/bench/trevano_pty_bench" control "$bin/src/app/trevano" "$rounds"
echo
echo "== A reader of the log that pauses for 2 s"
"$bin/bench/trevano_pty_bench" slow-reader "$bin/src/app/trevano" 3
echo
echo "== Flood"
"$bin/bench/trevano_pty_bench" flood "$bin/src/app/trevano" 1000000
echo
echo "== Idle"
"$bin/bench/trevano_pty_bench" idle "$bin/src/app/trevano" "$idle"
