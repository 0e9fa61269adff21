#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the sanitizer build first, then the
# release build with warnings as errors, whose CTest summary closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
jobs=$(nproc)

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset debug-asan >/dev/null
cmake --build --preset debug-asan -j "$jobs"
ctest --preset debug-asan -j "$jobs" -LE "e2e|slow"

echo "== Fuzzing"
bash scripts/fuzz.sh 30

echo "== Release build"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"

echo "== Static analysis"
bash scripts/lint.sh build/ci

ctest --preset ci -j "$jobs"
