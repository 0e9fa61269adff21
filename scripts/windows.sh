#!/usr/bin/env bash
# Builds trevano.exe for 64-bit Windows with MinGW-w64 and packs trevano-VERSION-win64.zip.
#   scripts/windows.sh [--headless] [--tests] [--jobs N]
# Qt for MinGW is built once from Debian's sources of the host's own Qt (its moc, rcc and lrelease
# serve the cross build) into a cache outside the checkout, keyed by Qt's version:
# $TREVANO_CACHE (default ~/.cache/trevano). A second run reuses it. The program comes with its
# window (trevano-window.dll beside it: Qt Gui, Widgets and Charts); --headless builds it without,
# with only the Qt modules that needs (Core, SerialPort): a third of the time.
# --tests also builds the unit tests for Windows and runs them under wine, in a WINEPREFIX of
# their own whose server has /dev/null for its input and output.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

usage="usage: $0 [--headless] [--tests] [--jobs N]"
variant=full
tests=false
jobs=6
while (($#)); do
  case $1 in
    --headless) variant=headless ;;
    --tests) tests=true ;;
    --jobs)
      jobs=${2:?$usage}
      shift
      ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
  shift
done

bash scripts/setup.sh windows

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
cache=${TREVANO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trevano}
qt_prefix=$cache/qt-$qt_version-mingw64-$variant
toolchain=$source/cmake/MinGW64.cmake

# One Qt module from its Debian source package, configured for MinGW and installed in the cache.
build_qt_module() {
  local package=$1
  shift
  local work=$cache/src-$qt_version/$package
  if [[ ! -d $work/source ]]; then
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1)
    mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$work/source"
  fi
  rm -rf "$work/build-$variant"
  cmake -G Ninja -S "$work/source" -B "$work/build-$variant" -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "$@" >"$work/configure-$variant.log"
  cmake --build "$work/build-$variant" -j "$jobs" >"$work/build-$variant.log"
  cmake --install "$work/build-$variant" >/dev/null
}

build_qt() {
  echo "== Qt $qt_version for MinGW ($variant) into $qt_prefix"
  rm -rf "$qt_prefix"
  local gui=(-DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_network=OFF)
  if [[ $variant == full ]]; then
    # Debian's repacked source leaves out the Wintab headers that tablet events need.
    gui=(-DFEATURE_tabletevent=OFF)
  fi
  build_qt_module qt6-base -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF "${gui[@]}"
  local modules=(qt6-serialport)
  if [[ $variant == full ]]; then
    modules+=(qt6-charts)
  fi
  for m in "${modules[@]}"; do
    build_qt_module "$m" -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake"
  done
  touch "$qt_prefix/.complete"
}

if [[ ! -f $qt_prefix/.complete ]]; then
  SECONDS=0
  build_qt
  echo "Qt built in $SECONDS s"
fi

echo "== trevano.exe"
build=build/win64
# -O2 as on Linux: at -O3 GCC 12 warns of overlaps std::string cannot have. Qt's toolchain file
# names the checkout that built the cache; this checkout's own is chained in instead.
window=ON
if [[ $variant == headless ]]; then
  window=OFF
fi
configure() {
  # A build configured against the other variant's Qt keeps finding that Qt: it starts afresh.
  local fresh=()
  if [[ -f $1/CMakeCache.txt ]] &&
    ! grep -qxF "Qt6_DIR:PATH=$qt_prefix/lib/cmake/Qt6" "$1/CMakeCache.txt"; then
    fresh=(--fresh)
  fi
  cmake "${fresh[@]}" -G Ninja -S . -B "$1" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTREVANO_WERROR=ON \
    -DTREVANO_WINDOW="$window" -DTREVANO_TESTS="$2" >/dev/null
}
configure "$build" OFF
cmake --build "$build" -j "$jobs"

if $tests; then
  echo "== Unit tests under wine"
  wine_home=$(mktemp -d)
  trap 'WINEPREFIX=$wine_home/prefix wineserver -k </dev/null >/dev/null 2>&1; rm -rf "$wine_home"' EXIT
  # The tests are listed at build time already, by running them.
  export WINEPREFIX=$wine_home/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  wineboot -i </dev/null >/dev/null 2>&1
  # The server kept running from now on, and the prefix's services started again on /dev/null:
  # none may start on a test's output, or ctest waits for its end for good.
  wineserver -k </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1
  configure build/win64-tests ON
  cmake --build build/win64-tests -j "$jobs" --target trevano_unit_tests
  ctest --test-dir build/win64-tests -j "$jobs"
  unset WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
fi

echo "== The zip"
version=$(cat VERSION)
name=trevano-$version-win64
stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/licences"
gcc_lib=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$build/src/trevano.exe" "$qt_prefix/bin/Qt6Core.dll" "$qt_prefix/bin/Qt6SerialPort.dll" \
  "$gcc_lib/libstdc++-6.dll" "$gcc_lib/libgcc_s_seh-1.dll" \
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"
# The window's module and the Qt it imports (Charts draws through OpenGL's widgets), the platform
# plugin without which no window shows, and the native style. The plugins go in a folder of their
# own that qt.conf names.
if [[ $variant == full ]]; then
  cp "$build/src/trevano-window.dll" "$stage/"
  for m in Gui Widgets Charts OpenGL OpenGLWidgets; do
    cp "$qt_prefix/bin/Qt6$m.dll" "$stage/"
  done
  mkdir -p "$stage/plugins/platforms" "$stage/plugins/styles"
  cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/plugins/platforms/"
  cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/plugins/styles/"
  printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\n' >"$stage/qt.conf"
fi
# Debian's MinGW runtime comes with its debugging symbols: 24 MB of the 36.
find "$stage" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
qt_sources=$cache/src-$qt_version
cp "$qt_sources/qt6-base/source/LICENSES/LGPL-3.0-only.txt" \
  "$qt_sources/qt6-base/source/LICENSES/GPL-3.0-only.txt" "$stage/licences/"
# Debian's copyright files name the licence of every part of each Qt module, the third-party code
# built into Qt Core and Gui (zlib, PCRE2, FreeType, HarfBuzz, libpng, ...) among them.
modules=(qt6-base qt6-serialport)
if [[ $variant == full ]]; then
  modules+=(qt6-charts)
fi
for m in "${modules[@]}"; do
  cp "$qt_sources/$m/source/debian/copyright" "$stage/licences/$m.txt"
done
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/GCC-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64-winpthreads.txt"
# The README's parts of the other variant go.
other=WINDOW
if [[ $variant == full ]]; then
  other=HEADLESS
fi
sed -e "/^@$other@\$/,/^@END@\$/d" -e '/^@[A-Z]*@$/d' -e "s/@VERSION@/$version/" \
  res/windows/README.txt | sed 's/$/\r/' >"$stage/README.txt"
(cd "$build" && zip -qr "$name.zip" "$name")
echo "$build/$name.zip"
