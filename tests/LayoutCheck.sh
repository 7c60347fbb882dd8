#!/usr/bin/env bash
# Every folder includes only itself and the folders below it. Prints each
# include that points the wrong way and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [core]="core"
  [image]="core image"
  [link]="core image link"
  [sim]="core image link sim"
  [app]="core image link sim app"
  [cli]="core image link sim app cli"
  [resources]="resources"
  [hexview]="core image hexview"
  [shell]="core image link sim app cli resources hexview shell"
  [bench]="core image link sim bench tests"
  [fuzz]="core image link app fuzz"
)
bad=0
for floor in "${!allowed[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    [[ "$line" == *'#include "'*/* ]] || continue
    if [[ " ${allowed[$floor]} " != *" $target "* ]]; then
      echo "$file includes $target/, which is not below $floor/"
      bad=1
    fi
  done < <(grep -H '#include "' "$floor"/*.cpp "$floor"/*.h 2>/dev/null || true)
done
# The command line must not reach for Qt at all.
if grep -l '#include <Q' core/* image/* link/* sim/* app/* cli/* 2>/dev/null; then
  echo "the files above include Qt below the window"
  bad=1
fi
exit $bad
