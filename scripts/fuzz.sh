#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets listed in TABLE (default fuzz/targets; each
# target's source and seeds beside it) with clang and runs each for SECONDS
# seconds (default 60), one after another.
# Non-zero when a target fails to build or any run ends with a finding. A
# run's findings (crash-*, leak-*, timeout-*, oom-*) go to
# OUT/findings/<target>/ (default build-fuzz/), are printed and stay there;
# the corpus a run grew stays in OUT/corpus-<seeds>/ for the next run.
#   bash scripts/fuzz.sh [SECONDS [TABLE [OUT]]]
# TORVANE_FUZZ_NO_DEPS=1 leaves out the check for missing packages (the
# suite's test of this script, which has clang already).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -n "${TORVANE_FUZZ_NO_DEPS:-}" ]] || bash scripts/install-deps.sh test
seconds="${1:-60}"
table="${2:-fuzz/targets}"
folder=$(dirname "$table")
out="${3:-build-fuzz}"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
# What the CMake build defines for some of the sources (app/, port/): the
# fuzzers only need them to compile.
flags+=(-DTORVANE_PACKAGE_VERSION='"fuzz"'
  -DTORVANE_BRIDGE_FIRMWARE_INSTALLED='"/usr/share/torvane/torvane-bridge-atmega328p.hex"')
failed=()
start=$SECONDS

# Prints what a failed run left: its report and each finding in hex.
report_findings() {
  local target=$1 log=$2 findings=$3
  echo "!!! $target: FAILED; its report:"
  sed -n '/^==[0-9]*== *\(ERROR\|WARNING\)\|^ERROR: libFuzzer\|^[^ ]*runtime error/,$p' "$log" | head -n 200
  local file
  for file in "$findings"/*; do
    [[ -f "$file" ]] || continue
    echo "!!! finding $file ($(stat -c %s "$file") bytes), the first 256 in hex:"
    od -A x -t x1z -N 256 -v "$file"
  done
}

while read -r target seeds sources; do
  [[ -z "$target" || "$target" == \#* ]] && continue
  # The globs are meant to expand here.
  # shellcheck disable=SC2206
  files=($sources)
  echo "=== $target: build ==="
  if ! clang++-14 "${flags[@]}" "$folder/$target.cpp" "${files[@]}" -o "$out/$target"; then
    echo "!!! $target: FAILED to build"
    failed+=("$target")
    continue
  fi
  work="$out/corpus-$seeds"
  findings="$out/findings/$target"
  log="$out/$target.log"
  mkdir -p "$work"
  rm -rf "$findings" && mkdir -p "$findings"
  cp -n "$folder/corpus/$seeds"/* "$work"/ 2>/dev/null || true
  echo "=== $target: ${seconds}s ==="
  status=0
  "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" >"$log" 2>&1 || status=$?
  grep -E "^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::(number_of_executed_units|new_units_added)|INFO: Seed)" \
    "$log" || true
  if [[ $status -ne 0 || -n "$(ls -A "$findings")" ]]; then
    report_findings "$target" "$log" "$findings"
    echo "!!! $target: exit status $status; the whole log is $log"
    failed+=("$target")
  fi
done <"$table"

echo "=== fuzzing took $((SECONDS - start)) s ==="
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "!!! fuzzing FAILED: ${failed[*]}; findings in $out/findings/"
  exit 1
fi
