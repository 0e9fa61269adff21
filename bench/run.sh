#!/usr/bin/env bash
# Builds the release benchmarks and runs them all: engine throughput, log store, reply latency
# against the floor, the control socket, the control socket and held replies under a flood, the
# tap against socat, paced replies against the wire time, a log reader that pauses, idle cost,
# flood against the floor, the window at a 1 ms tick with its chart shown, the window's log up to
# ten million rows, the window's start-up to its first painted frame, headless start-up against
# socat and many instances side by side.
# Latency and flood are also taken with an event stream to a file and ten expectations waiting.
# Usage: bench/run.sh [latency-rounds] [idle-seconds] [window-seconds] [starts] [instances-seconds]
# With BENCH_CPUS set (e.g. 12,13) every benchmark runs pinned to those processors; the build is not.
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
pin=()
if [[ -n "${BENCH_CPUS:-}" ]]; then
    pin=(taskset -c "$BENCH_CPUS")
fi
echo "== Engine throughput"
engine=$("${pin[@]}" "$bin/bench/trevano_engine_bench" --benchmark_min_time=0.5)
echo "$engine"
# The query mix beside its goal: no more than 5 % below 3.2 M commands a second.
awk '$1 == "P10QueryMix" { for (i = 1; i <= NF; ++i) if ($i ~ /^items_per_second=/) {
        rate = substr($i, 18) + 0
        printf "  P10 query mix %.2f M commands/s, goal at least 3.04 M/s (3.2 M/s - 5 %%): %s\n",
               rate, (rate >= 3.04 ? "met" : "NOT MET") } }' <<<"$engine"
echo
echo "== Log store"
"${pin[@]}" "$bin/bench/trevano_log_bench" 1000000 5
echo
echo "== Window at a 1 ms tick, chart and panel shown"
"${pin[@]}" "$bin/bench/trevano_window_bench" "$window"
echo
echo "== Window's log up to ten million rows"
"${pin[@]}" "$bin/bench/trevano_window_bench" --log 10000000
echo
echo "== Window start-up to the first painted frame"
"${pin[@]}" "$bin/bench/trevano_window_bench" --startup "$bin/src/app/trevano" 20
echo
echo "== Reply latency"
"${pin[@]}" "$bin/bench/trevano_pty_bench" latency "$bin/src/app/trevano" "$rounds"
echo
echo "== Control socket"
"${pin[@]}" "$bin/bench/trevano_pty_bench" control "$bin/src/app/trevano" "$rounds"
echo
echo "== Control socket and held replies under a flood"
"${pin[@]}" python3 -B bench/control_flood.py "$bin/src/app/trevano"
echo
# It ends with 1 when a figure misses its goal, as it says; the other benchmarks still run.
echo "== Tap against socat between the same two pseudo-terminals: round trips, both directions at once"
"${pin[@]}" python3 -B bench/tap_bench.py "$bin/src/app/trevano" || true
echo
echo "== Replies at the wire's pace against the wire time"
"${pin[@]}" python3 -B bench/pace_bench.py "$bin/src/app/trevano" || true
echo
echo "== A reader of the log that pauses for 2 s"
"${pin[@]}" "$bin/bench/trevano_pty_bench" slow-reader "$bin/src/app/trevano" 3
echo
echo "== Flood"
"${pin[@]}" "$bin/bench/trevano_pty_bench" flood "$bin/src/app/trevano" 1000000
echo
echo "== Idle"
"${pin[@]}" "$bin/bench/trevano_pty_bench" idle "$bin/src/app/trevano" "$idle"
echo
echo "== Start-up to a usable virtual port"
"${pin[@]}" "$bin/bench/trevano_startup_bench" startup "$bin/src/app/trevano" "$starts"
echo
echo "== Many instances"
"${pin[@]}" "$bin/bench/trevano_startup_bench" instances "$bin/src/app/trevano" 64 "$instances_seconds"
