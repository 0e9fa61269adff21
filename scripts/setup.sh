#!/usr/bin/env bash
# Installs from Debian packages what one purpose needs, and nothing more. Safe to run again.
#   run      build the program and run it (window and headless)
#   test     that, and every test, the fuzzers, the benchmarks and the static analysis
#   package  that of run, and the Debian package
#   windows  that of run, the MinGW-w64 cross tools, wine, and Debian's source packages of Qt
# With --list it prints the packages of the purpose, one a line, and installs nothing.
set -euo pipefail

usage="usage: $0 run|test|package|windows [--list]"

run=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools
  libasound2-dev
  fonts-wqy-microhei
)
test=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
  socat procps python3-pytest python3-serial ser2net
  python3-pip python3-setuptools python3-wheel python3-venv
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
  xvfb xauth
  librsvg2-bin
  dpkg-dev file lintian man-db bash-completion
)
# CPack's Debian generator finds the dependencies with dpkg-shlibdeps, and the programs with file.
package=(dpkg-dev file)
# Qt for MinGW is built from the sources of the same Qt as the Linux one (apt-get source needs
# dpkg-dev and a deb-src line); its moc, rcc and lrelease are the Linux ones.
# The window's smoke test runs it under Xvfb, finds it with xwininfo and works it with xdotool.
windows=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64 socat xvfb xauth x11-utils xdotool
  dpkg-dev zip ca-certificates
)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  windows) packages=("${run[@]}" "${windows[@]}") ;;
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

# The source lines mirror the binary ones, so apt-get source fetches the same versions.
add_source_lines() {
  local list=/etc/apt/sources.list.d/trevano-deb-src.sources
  [[ -f $list ]] && return 0
  grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && return 0
  grep -qs '^deb-src ' /etc/apt/sources.list && return 0
  echo "Adding deb-src lines: $list" >&2
  sed -n '/^Types:/s/.*/Types: deb-src/p; /^URIs:\|^Suites:\|^Components:\|^Signed-By:/p; /^$/p' \
    /etc/apt/sources.list.d/debian.sources | "${sudo_cmd[@]}" tee "$list" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: not root and no sudo to install with; as root, install: ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
if [[ $1 == windows ]]; then
  add_source_lines
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
