#!/usr/bin/env bash
# Runs the tests that wait on threads, processes, sockets and timers N times (default 3) while two
# CPU-bound processes compete for the processor, and lists every test that failed at least once.
# Uses the release build with tests (build/ci): run scripts/test.sh once first.
#   scripts/busy-tests.sh [N] [CTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
shift || true
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/busy-tests.sh [ROUNDS] [CTEST_ARGS...]" >&2
  exit 2
fi
if [[ ! -f build/ci/CTestTestfile.cmake ]]; then
  echo "busy-tests: no test build in build/ci; run scripts/test.sh first" >&2
  exit 1
fi

burners=()
stop_burners() {
  if ((${#burners[@]})); then
    kill "${burners[@]}" 2>/dev/null || true
    wait "${burners[@]}" 2>/dev/null || true
    burners=()
  fi
}
trap stop_burners EXIT
trap 'exit 130' INT TERM
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  burners+=("$!")
done

failures=$(mktemp)
trap 'stop_burners; rm -f "$failures"' EXIT
for ((round = 1; round <= rounds; round++)); do
  echo "== Round $round of $rounds (two CPU-bound processes beside the tests)"
  log=build/ci/Testing/Temporary/LastTestsFailed.log
  rm -f "$log"
  ctest --test-dir build/ci -j "$(nproc)" -L "ui|io|e2e|python" --output-on-failure "$@" || true
  if [[ -f $log ]]; then
    cut -d: -f2- "$log" >>"$failures"
  fi
done
stop_burners

if [[ ! -s $failures ]]; then
  echo "busy-tests: no failure in $rounds rounds"
  exit 0
fi
echo "busy-tests: failed at least once (count, test):"
sort "$failures" | uniq -c | sort -rn
exit 1
