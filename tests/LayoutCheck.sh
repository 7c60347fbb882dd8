#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every folder includes only itself and the folders below it. Prints each
# include that points the wrong way and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
# From the bottom up: vocabulary, image, port backends, clocks, the chip
# protocol and operations, the simulator, what both front ends share, the
# command line and, beside it, the web edition, then the window's resources,
# viewer and shell. The bridge firmware stands on its own.
declare -A allowed=(
  [core]="core"
  [firmware]="firmware"
  [image]="core image"
  [port]="core firmware port"
  [clock]="core clock"
  [chip]="core image port clock chip"
  [sim]="core image port clock chip sim"
  [app]="core image port clock chip sim app"
  [cli]="core image port clock chip sim app cli"
  [web]="core image port clock chip sim app web"
  [resources]="resources"
  [hexview]="core image hexview"
  [shell]="core image port clock chip sim app cli resources hexview shell"
  [bench]="core image port clock chip sim app bench tests"
  [fuzz]="core image port clock chip sim app firmware fuzz"
)
bad=0
for floor in "${!allowed[@]}"; do
  [[ -d "$floor" ]] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    [[ "$line" == *'#include "'*/* ]] || continue
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$floor]} " != *" $target "* ]]; then
      echo "$file includes $target/, which is not below $floor/"
      bad=1
    fi
  done < <(grep -rH --include='*.cpp' --include='*.h' '#include "' "$floor" 2>/dev/null || true)
done
# The command line must not reach for Qt at all.
if grep -rl --include='*.cpp' --include='*.h' '#include <Q' core image port clock chip sim app cli web firmware 2>/dev/null; then
  echo "the files above include Qt below the window"
  bad=1
fi
# Every source file says its licence in its first lines.
while IFS= read -r file; do
  if ! head -n 2 "$file" | grep -q 'SPDX-License-Identifier: GPL-2.0-or-later'; then
    echo "$file has no SPDX-License-Identifier line"
    bad=1
  fi
done < <(find core image port clock chip sim app cli web resources hexview shell firmware tests bench fuzz \
  scripts cmake -path fuzz/corpus -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' \
  -o -name CMakeLists.txt -o -name '*.cmake' \) -print)
exit $bad
