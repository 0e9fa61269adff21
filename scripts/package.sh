#!/usr/bin/env bash
# Installs what is missing, builds the release build and its Debian package, and prints the
# package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh package >&2
cmake --workflow --preset deb | tee /dev/stderr |
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
