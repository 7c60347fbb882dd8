#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CI's fuzz stage (scripts/fuzz.sh) fails when a run finds something, names
# the target, prints the finding and leaves it in its own folder; it still
# runs the targets after it, and passes when nothing is found.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stage="$root/tests/fuzz-stage"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
fail() {
  echo "FAIL: $*"
  bad=1
}

# Each case: the table, the exit status the stage must end with, and a text
# its output must hold.
cases=(
  "planted.targets|1|fuzzing FAILED: PlantedCrash; findings in"
  "clean.targets|0|=== fuzzing took"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r table want text <<<"$entry"
  out="$work/${table%.targets}"
  status=0
  TORVANE_FUZZ_NO_DEPS=1 bash "$root/scripts/fuzz.sh" 2 "$stage/$table" "$out" >"$out.log" 2>&1 ||
    status=$?
  [[ $status -eq $want ]] || fail "$table: exit status $status, not $want"
  grep -qF -- "$text" "$out.log" || fail "$table: no '$text' in the output"
  if [[ $want -ne 0 ]]; then
    finding=$(find "$out/findings/PlantedCrash" -name 'crash-*' | head -n 1)
    if [[ -z "$finding" ]]; then
      fail "$table: no crash-* in $out/findings/PlantedCrash"
    elif [[ "$(head -c 3 "$finding")" != zzz ]]; then
      fail "$table: the finding is not the planted input"
    fi
    grep -q "finding $out/findings/PlantedCrash/crash-" "$out.log" ||
      fail "$table: the finding is not printed"
    grep -qE "^#[0-9]+[[:space:]]+DONE" "$out.log" || fail "$table: the target after the finding did not run"
    [[ -z "$(ls -A "$out/findings/Clean")" ]] || fail "$table: a finding for the clean target"
  fi
  [[ $bad -eq 0 ]] || cat "$out.log"
done
exit $bad
