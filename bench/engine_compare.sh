#!/usr/bin/env bash
# The engine's throughput of two builds side by side. Rates: each trevano_engine_bench runs from
# several copies of itself, the two builds alternating, and the median of each benchmark is
# printed (on a virtual machine one copy of a binary can run 20 % slower than another copy of the
# same file, from where its pages lie). Instructions: those of CSimulator::OnSerialEvent a
# command under callgrind, which the machine's load does not move.
# Usage: bench/engine_compare.sh BEFORE AFTER [COPIES] [ROUNDS]
# With BENCH_CPU set (e.g. 12) every run is pinned to it.
set -euo pipefail

before=$1
after=$2
copies=${3:-4}
rounds=${4:-2}
pin=()
if [[ -n "${BENCH_CPU:-}" ]]; then
    pin=(taskset -c "$BENCH_CPU")
fi
# Each benchmark and the commands of one notification (its unit repeated up to 256 bytes).
benchmarks=("P10QueryMix 90" "P10Queries 128" "P10QueriesEndedByCrLf 85" "P3LoadExchanges 1")
filter='^(P10QueryMix|P10Queries|P10QueriesEndedByCrLf|P3LoadExchanges)$'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for k in $(seq "$copies"); do
    cp "$before" "$work/before.$k"
    cp "$after" "$work/after.$k"
done
for _ in $(seq "$rounds"); do
    for k in $(seq "$copies"); do
        for side in before after; do
            "${pin[@]}" "$work/$side.$k" --benchmark_filter="$filter" \
                --benchmark_min_time=0.2 2>/dev/null |
                awk -v side="$side" '/items_per_second/ {
                    for (i = 1; i <= NF; i++) if ($i ~ /^items_per_second=/) rate = $i
                    sub("items_per_second=", "", rate); sub("M/s", "", rate)
                    print $1, side, rate }' >>"$work/rates"
        done
    done
done
echo "Median rates, M commands/s, of $((copies * rounds)) runs each"
sort -k1,1 -k2,2 -k3,3n "$work/rates" | awk '
    { key = $1 " " $2; rates[key] = rates[key] " " $3; n[key]++ }
    END { for (key in rates) { split(substr(rates[key], 2), r, " "); m = n[key]; split(key, k, " ")
          printf "  %-24s %-6s %7.2f  (%s-%s)\n", k[1], k[2],
                 (m % 2) ? r[(m + 1) / 2] : (r[m / 2] + r[m / 2 + 1]) / 2, r[1], r[m] } }' |
    sort
echo "Instructions of OnSerialEvent a command (callgrind)"
for entry in "${benchmarks[@]}"; do
    read -r name commands <<<"$entry"
    for side in before after; do
        out="$work/callgrind.$side.$name"
        "${pin[@]}" valgrind --tool=callgrind --dump-instr=no --compress-strings=no \
            --callgrind-out-file="$out" "$work/$side.1" --benchmark_filter="^$name\$" \
            --benchmark_min_time=0.05 >/dev/null 2>&1
        inclusive=$(callgrind_annotate --inclusive=yes "$out" | grep -m1 'CSimulator::OnSerialEvent' |
            awk '{ gsub(",", "", $1); print $1 }')
        calls=$(awk '/^cfn=/ { f = ($0 ~ /OnSerialEvent/) }
                     /^calls=/ { if (f) { split($0, a, "[= ]"); s += a[2]; f = 0 } }
                     END { print s }' "$out")
        awk -v n="$name" -v s="$side" -v i="$inclusive" -v c="$calls" -v k="$commands" \
            'BEGIN { printf "  %-24s %-6s %7.0f\n", n, s, i / (c * k) }'
    done
done
