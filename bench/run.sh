#!/usr/bin/env bash
# Builds the release benchmarks and runs them all: engine throughput, log store, reply latency
# against the floor, idle cost and flood. Usage: bench/run.sh [latency-rounds] [idle-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-10000}
idle=${2:-60}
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
echo "== Reply latency"
"$bin/bench/trevano_pty_bench" latency "$bin/src/app/trevano" "$rounds"
echo
echo "== Flood"
"$bin/bench/trevano_pty_bench" flood "$bin/src/app/trevano" 1000000
echo
echo "== Idle"
"$bin/bench/trevano_pty_bench" idle "$bin/src/app/trevano" "$idle"
