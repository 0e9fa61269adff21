#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 30) from the seed corpus.
# Fails on any crash, sanitizer report or timeout (a quadratic rescan shows up as one).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in engine differential steered decimal load_line control; do
  mkdir -p "$work/$target"
  echo "== fuzz_$target for ${seconds}s"
  ./build/fuzz/fuzz/fuzz_$target -max_len=65536 -timeout=1 -max_total_time="$seconds" \
    -dict=fuzz/commands.dict -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/$target" "fuzz/corpus/$target" 2>"$work/$target.log" || {
    tail -50 "$work/$target.log"
    echo "fuzz_$target failed" >&2
    exit 1
  }
  grep -E "^(Done|stat::number_of_executed_units)" "$work/$target.log"
done
