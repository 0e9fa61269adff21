#!/usr/bin/env bash
# Installs from Debian packages what one purpose needs, and nothing more. Safe to run again.
#   run      build the program and run it (window and headless)
#   test     that, and every test, the fuzzers, the benchmarks and the static analysis
#   package  that of run, and the Debian package
# With --list it prints the packages of the purpose, one a line, and installs nothing.
set -euo pipefail

usage="usage: $0 run|test|package [--list]"

run=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools
  libasound2-dev
  fonts-wqy-microhei
)
test=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  socat procps python3-pytest python3-serial ser2net
  python3-pip python3-setuptools python3-wheel python3-venv
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
  xvfb xauth
  librsvg2-bin
  dpkg-dev file lintian man-db bash-completion
)
# CPack's Debian generator finds the dependencies with dpkg-shlibdeps, and the programs with file.
package=(dpkg-dev file)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
case "${2:-}" in
  "") ;;
  --list)
    printf '%s\n' "${packages[@]}"
    exit 0
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: not root and no sudo to install with; as root, install: ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
