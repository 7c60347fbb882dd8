#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the benchmarks and writes their tables into the documents, all from
# this one run, with the date, the machine's cores and its load:
#   bash scripts/benchmark-tables.sh [BUILD_DIR] [PART...]
# PART is one of
#   bridge      torvane-bridge-bench: the bridge's whole jobs (README.md and
#               docs/timing-and-benchmarks.md), about ten seconds
#   chips-fast  torvane_timing_bench chips-fast: the AT89S52's fast Write
#               (docs/timing-and-benchmarks.md), seconds
#   fast        torvane_timing_bench fast: the fast-programming table of both
#               layouts (docs/timing-and-benchmarks.md), some seven minutes
# with none, all three. A table sits between the lines
#   <!-- benchmark-tables: NAME -->  and  <!-- /benchmark-tables -->
# and is replaced whole; the text around it is left as written. The normal
# programming table (torvane_timing_bench's configurations, some twenty
# minutes) is not written by this script. BUILD_DIR defaults to build/ and
# must hold the benchmarks (the default preset builds them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build="$(cd "$1" && pwd)"
  shift
fi
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(bridge chips-fast fast)
timing_bench="$build/bench/torvane_timing_bench"
bridge_bench="$build/tests/bridge-sim/torvane-bridge-bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The run's line under each table: when, where, at which load.
load_before=""
stamp() {
  printf 'Run %s (%s), %s cores, load average %s before it and %s after, commit %s.\n' \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" "$1" "$(nproc)" "$load_before" \
    "$(cut -d' ' -f1 /proc/loadavg)" \
    "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
}

# replace FILE NAME TABLE_FILE: the lines between NAME's markers become the
# table file's.
replace() {
  local file="$1" name="$2" table="$3"
  grep -qxF "<!-- benchmark-tables: $name -->" "$file" || {
    echo "benchmark-tables.sh: $file has no <!-- benchmark-tables: $name --> line" >&2
    exit 2
  }
  awk -v name="$name" -v table="$table" '
    $0 == "<!-- benchmark-tables: " name " -->" {
      print; while ((getline line < table) > 0) print line; skip = 1; next }
    skip && $0 == "<!-- /benchmark-tables -->" { skip = 0 }
    !skip' "$file" >"$work/page"
  cat "$work/page" >"$file"
}

need() {
  [ -x "$1" ] || {
    echo "benchmark-tables.sh: $1 is missing; build the default preset first." >&2
    exit 2
  }
}

bridge() {
  need "$bridge_bench"
  "$bridge_bench" >"$work/bridge.txt"
  # "normal Write: 0 written, 0 failures, board 28.6984 s, host CPU 0.0136 s
  # (0.05 % of board), mandated 28.6627 s, board / mandated 1.00125"
  local rows="$work/bridge-rows"
  awk '/^(normal|fast) (Write|Read)/ && / board [0-9.]+ s/ {
      job = $0; sub(/:.*/, "", job)
      match($0, /board [0-9.]+ s/); board = substr($0, RSTART + 6, RLENGTH - 8)
      match($0, /\([0-9.]+ % of board\)/); cpu = substr($0, RSTART + 1, RLENGTH - 11)
      floor = ($0 ~ /mandated [0-9.]+ s/) ? "mandated" : "chip floor"
      match($0, floor " [0-9.]+ s"); f = substr($0, RSTART + length(floor) + 1, RLENGTH - length(floor) - 3)
      match($0, /\/ (mandated|chip floor) [0-9.]+$/); ratio = substr($0, RSTART, RLENGTH); sub(/.* /, "", ratio)
      target = job ~ /^normal/ ? "≤ 1.002" : (job ~ /differ/ ? "< 0.6 s" : "≤ 1.02")
      printf "%s\t%.3f\t%.3f %s\t%.4f\t%s\t%s\n", job, board, f, floor, ratio, target, cpu
    }' "$work/bridge.txt" >"$rows"
  [ -s "$rows" ] || { echo "benchmark-tables.sh: no job lines from $bridge_bench" >&2; exit 2; }
  {
    echo "| cable | job | board / floor | floor | host CPU / board |"
    echo "|---|---|---|---|---|"
    awk -F'\t' '{ f = $3; sub(/^[0-9.]+ /, "", f)
                  printf "| Arduino bridge | %s | %s (%s s) | %s | %s |\n", $1, $4, $2, f == "mandated" ? "mandated waits" : f, $6 }' "$rows"
    echo
    stamp bridge
  } >"$work/readme-table"
  {
    echo "| job | board s | floor s | board / floor | target | host CPU / board |"
    echo "|---|---|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }' "$rows"
    echo
    stamp bridge
  } >"$work/timing-table"
  replace "$root/README.md" bridge "$work/readme-table"
  replace "$root/docs/timing-and-benchmarks.md" bridge-jobs "$work/timing-table"
}

chips_fast() {
  need "$timing_bench"
  "$timing_bench" chips-fast >"$work/chips.txt"
  {
    echo "| job | written | frames needed | frames sent | wall s | chip floor s | wall / chip floor | bit-timing floor s | wall / bit-timing floor | CPU / wall |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    # The benchmark's row: written, needed, sent, wall, chip floor, ratio,
    # bit-timing floor, ratio, three shares of the floor, CPU / wall.
    awk -F' *\\| *' '/^\| [0-9]/ { printf "| fast Write, 12 MHz | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6, $7, $8, $9, $13 }' "$work/chips.txt"
    echo
    stamp chips-fast
  } >"$work/chips-table"
  grep -q '^| fast Write' "$work/chips-table" || { echo "benchmark-tables.sh: no row from chips-fast" >&2; exit 2; }
  replace "$root/docs/timing-and-benchmarks.md" chips-fast "$work/chips-table"
}

fast() {
  need "$timing_bench"
  "$timing_bench" fast >"$work/fast.txt"
  {
    echo "| layout | case | crystal | written | frames | wall s | frame floor s | wall / frame floor | chip floor s | wall / chip floor | CPU / wall | speed-up |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    awk '/^fast programming, small layout/ { layout = "small" }
         /^fast programming, full layout/ { layout = "full chip" }
         /^\| (full write|1 KB|1 %)/ { print "| " layout " " $0 }' "$work/fast.txt"
    echo
    grep -E '^  erase on' "$work/fast.txt" | awk '{ n[++i] = $3 " s with the erase, " $7 " s without" }
      END { printf "Normal mode in the same run: %s (small layout), %s (full chip).\n", n[1], n[2] }'
    stamp fast
  } >"$work/fast-table"
  replace "$root/docs/timing-and-benchmarks.md" fast "$work/fast-table"
}

for part in "${parts[@]}"; do
  load_before="$(cut -d' ' -f1 /proc/loadavg)"
  case "$part" in
    bridge) bridge ;;
    chips-fast) chips_fast ;;
    fast) fast ;;
    *) echo "benchmark-tables.sh: no part '$part' (bridge, chips-fast, fast)" >&2; exit 2 ;;
  esac
  echo "benchmark-tables.sh: $part written"
done
