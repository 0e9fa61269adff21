#!/usr/bin/env bash
# Static analysis of the project's code: clang-tidy (.clang-tidy), the layering of src/ and
# cppcheck. Any finding fails.
# Needs a configured build for its compile commands (default: build/ci).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
mapfile -t sources < <(git ls-files 'src/*.cpp')

echo "== clang-tidy (${#sources[@]} files)"
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null

echo "== layering"
bash scripts/check_layers.sh

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ --library=qt \
  --inline-suppr --error-exitcode=1 --quiet --suppress=missingIncludeSystem \
  --suppress=missingInclude --suppress=useStlAlgorithm -I src src
