#!/usr/bin/env bash
# Takes the pictures of the window, the steering panel and the trend chart, in Chinese and in
# English (-en), into docs/ on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset ci >/dev/null
cmake --build --preset ci -j2 --target trevano_window_pictures
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/ci/tests/ui/trevano_window_pictures docs
