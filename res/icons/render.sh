#!/usr/bin/env bash
# Renders the program icon's PNG sizes from trevano.svg (rsvg-convert from librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" trevano.svg -o "${size}x${size}/trevano.png"
done
