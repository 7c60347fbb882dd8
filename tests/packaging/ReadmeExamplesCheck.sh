#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's first steps, run in their order on the simulated chip: each
# command that a simulated chip can stand in for succeeds, so an example that
# undoes the one before it (a verify after a write that protected the chip)
# shows up here. The chip in the socket is the one the example chooses (an
# AT89S52 for --chip auto); the port, cable and window examples are left out.
#   ReadmeExamplesCheck.sh README TORVANE
set -uo pipefail
readme="$(realpath "$1")"
torvane="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QT_QPA_PLATFORM=offscreen

# The files the examples name: a short HEX file and a limited binary image.
printf '\002\000\060Torvane' >code.bin
objcopy -I binary -O ihex code.bin firmware.hex
cp firmware.hex fw.hex
head -c 2048 /dev/zero | tr '\0' '\125' >fw.bin

examples="$(sed -n '/^## First steps/,/^## /p' "$readme" |
  sed -n '/^```sh$/,/^```$/p' | grep '^torvane ' | sed 's/ *#.*//')"
[ -n "$examples" ] || { echo "FAIL: no examples under First steps in $readme"; exit 1; }
failed=0
ran=0
while read -r line; do
  read -ra words <<<"$line"
  words=("${words[@]:1}")
  case " ${words[*]} " in
    *" --access "* | *" --simulate "* | *" --simulate" | *" --port "*) continue ;;
  esac
  chip=at89s8252
  for ((i = 0; i + 1 < ${#words[@]}; i++)); do
    [ "${words[i]}" == "--chip" ] && chip="${words[i + 1]}"
  done
  [ "$chip" == "auto" ] && chip=at89s52
  ran=$((ran + 1))
  if ! "$torvane" --simulate="$work/$chip.bin" --sim-chip "$chip" --sim-time "${words[@]}" \
    >"$work/out" 2>&1 </dev/null; then
    echo "FAIL: the README's '$line' fails after the examples before it:"
    sed 's/^/  /' "$work/out"
    failed=1
  fi
done <<<"$examples"
[ "$failed" -eq 0 ] && echo "README: $ran examples run in order on the simulated chip"
exit "$failed"
