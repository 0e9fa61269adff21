#!/usr/bin/env bash
# Installs what is missing, builds, and starts Trevano. Without a display it starts headless on a
# virtual port and prints the port's path. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run >&2
cmake --preset release >/dev/null
cmake --build --preset release >&2

program=build/release/src/app/trevano
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && " $* " != *" --headless "* ]]; then
  echo "No display found: starting headless on a virtual port." >&2
  exec "$program" --headless "$@"
fi
exec "$program" "$@"
