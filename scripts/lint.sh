#!/usr/bin/env bash
# Static analysis of the project's code: clang-tidy (.clang-tidy), the layering of src/ and
# cppcheck. Any finding fails.
# Needs a configured build for its compile commands (default: build/ci).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
# Found in the tree, not asked of git: a source archive has no git metadata. The Windows sources
# are left to the cross build, whose headers the host's analysers do not have.
mapfile -t sources < <(find src -name '*.cpp' -type f -not -path '*/win/*' | sort)
mapfile -t windows < <(find src -type d -name win | sed 's/^/-i/')
if ((${#sources[@]} == 0)); then
  echo "no C++ sources found under src/" >&2
  exit 1
fi

echo "== clang-tidy (${#sources[@]} files)"
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null

echo "== layering"
bash scripts/check_layers.sh

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ --library=qt \
  --inline-suppr --error-exitcode=1 --quiet --suppress=missingIncludeSystem \
  --suppress=missingInclude --suppress=useStlAlgorithm "${windows[@]}" -I src src
