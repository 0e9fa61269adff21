#!/usr/bin/env bash
# Fails when a file includes a project header from a layer above its own. Arrows run downward
# only: app -> ui -> station -> serial, control and output -> engine; the engine
# includes nothing of the project outside itself.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders of src/ its files may include from
rules=(
  "engine:engine/"
  "output:engine/ output/"
  "serial:engine/ serial/"
  "control:engine/ control/"
  "station:engine/ output/ serial/ control/ station/"
  "ui:engine/ output/ serial/ control/ station/ ui/"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  read -r -a allowed <<<"${rule#*:}"
  while IFS= read -r hit; do
    header=${hit#*#include \"}
    header=${header%%\"*}
    ok=false
    for prefix in "${allowed[@]}"; do
      [[ $header == "$prefix"* ]] && ok=true
    done
    if ! $ok; then
      echo "layering: $hit" >&2
      status=1
    fi
  done < <(grep -rn '^#include "' "src/$folder" || true)
done
# Qt stays out of the engine, the output formats and the control core (control/qt/ is its Qt edge).
if grep -rn --exclude-dir=qt '^#include <Q' src/engine src/output src/control; then
  echo "layering: Qt included in the engine, the output formats or the control core" >&2
  status=1
fi
exit $status
