#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Figures the documents give that the build and the chip table decide:
# - a paragraph that gives an SCK phase in crystal periods names a chip that
#   takes that many (20 is the AT89S8252's, 8 the AT89S51/52's), so no text
#   says 20 where the AT89S51/52 take 8;
# - the bridge firmware's flash and RAM, as the bridge page and the timing
#   page give them, are near what avr-size says of this build's image
#   (within half a KB of flash and 0.15 KB of RAM: a small change to the
#   firmware leaves them right, a stale figure does not);
# - the wiring page's chips and its ISP header agree with the cable's pins.
#   DocumentFiguresCheck.sh SOURCE_DIR OPTION_TABLE [FIRMWARE_ELF AVR_SIZE]
set -uo pipefail
source_dir="$1"
table="$2"
elf="${3:-}"
avr_size="${4:-}"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
cd "$source_dir" || exit 1

# The pages as paragraphs, one a line: Markdown split at blank lines, the
# manual page as groff renders it.
paragraphs() {
  for page in README.md docs/*.md; do
    awk -v page="$page" 'BEGIN { RS = "" } { gsub(/\n/, " "); print page ": " $0 }' "$page"
  done
  groff -man -Tutf8 -P-cbou docs/torvane.1 2>/dev/null | sed $'s/\u2010$//' |
    awk 'BEGIN { RS = "" } { gsub(/\n/, " "); gsub(/  +/, " "); print "docs/torvane.1: " $0 }'
}
text="$(paragraphs)"
declare -A chips_taking
while IFS=$'\t' read -r _ part _ _ _ _ periods _; do
  chips_taking[$periods]+="${chips_taking[$periods]:+|}$part"
done < <("$table" chips)
# AT89S51/52 is how the pages name the two together.
[ -n "${chips_taking[8]:-}" ] && chips_taking[8]+="|AT89S51/52|AT89S5x"
for periods in "${!chips_taking[@]}"; do
  while IFS= read -r paragraph; do
    grep -qE -- "${chips_taking[$periods]}" <<<"$paragraph" ||
      fail "${paragraph%%: *} gives $periods crystal periods a phase without naming a chip that takes them (${chips_taking[$periods]}): ${paragraph:0:160}..."
  done < <(grep -E "(^|[^0-9.])$periods (crystal )?periods|(^|[^0-9.])$periods of its periods" <<<"$text")
done

# The wiring page: every chip of the table is said to take the same pins, and
# the 10-pin ISP header's table holds pins 1 to 10 once each, its signals at
# the chip pins the cable's table gives them.
wiring=docs/cables-and-wiring.md
while IFS=$'\t' read -r _ part _; do
  grep -qF "$part" "$wiring" || fail "$wiring does not name the $part"
done < <("$table" chips)
tr -s " \n" "  " <"$wiring" | grep -qF "take the same pins" || fail "$wiring does not say that the chips take the same pins"
header="$(sed -n '/^## The 10-pin ISP header/,/^## /p' "$wiring" | grep -E '^\| [0-9]+ \|' |
  awk -F' *\\| *' '{ print $2 "\t" $3; print $4 "\t" $5 }')"
[ "$(cut -f1 <<<"$header" | sort -n | tr '\n' ' ')" == "1 2 3 4 5 6 7 8 9 10 " ] ||
  fail "$wiring's ISP header table does not give pins 1 to 10 once each"
for signal in MOSI MISO SCK RST; do
  at_header="$(grep -P "\t$signal \(chip pin" <<<"$header" | grep -oE 'chip pin [0-9]+' | grep -oE '[0-9]+$')"
  at_cable="$(grep -E "^\| [0-9]+ \| [^|]+ \| $signal \|" "$wiring" | head -n 1 | grep -oE 'pin [0-9]+ \|$' | grep -oE '[0-9]+')"
  [ -n "$at_header" ] && [ "$at_header" == "$at_cable" ] ||
    fail "$wiring's ISP header puts $signal at chip pin '${at_header}', the cable's table at '${at_cable}'"
done

if [ -n "$elf" ]; then
  read -r flash ram < <("$avr_size" -A "$elf" |
    awk '$1 == ".text" { t = $2 } $1 == ".data" { d = $2 } $1 == ".bss" { b = $2 }
         END { print t + d, d + b + 256 }')
  near() {  # near STATED ACTUAL_BYTES TOLERANCE_KB
    awk -v s="$1" -v a="$2" -v t="$3" 'BEGIN { d = s - a / 1024; exit !(d <= t && -d <= t) }'
  }
  bridge="$(tr -s ' \n' '  ' <docs/cables-bridge.md)"
  stated="$(grep -oE 'takes about [0-9.]+ KB of the 31.5 KB of flash' <<<"$bridge" | grep -oE '[0-9.]+' | head -n 1)"
  if [ -z "$stated" ]; then
    fail "docs/cables-bridge.md does not say 'takes about N KB of the 31.5 KB of flash'"
  elif ! near "$stated" "$flash" 0.5; then
    fail "docs/cables-bridge.md gives the firmware's flash as $stated KB; the build's is $flash bytes ($(awk -v a="$flash" 'BEGIN { printf "%.1f", a / 1024 }') KB)"
  fi
  stated="$(grep -oE 'about [0-9.]+ KB of the 2 KB of RAM' <<<"$bridge" | grep -oE '[0-9.]+' | head -n 1)"
  if [ -z "$stated" ]; then
    fail "docs/cables-bridge.md does not say 'about N KB of the 2 KB of RAM'"
  elif ! near "$stated" "$ram" 0.15; then
    fail "docs/cables-bridge.md gives the firmware's RAM as $stated KB; the build's is $ram bytes with the stack"
  fi
  timing="$(tr -s ' \n' '  ' <docs/timing-and-benchmarks.md)"
  for stated in $(grep -oE 'flash [0-9.]+ KB of the 31.5' <<<"$timing" | grep -oE '[0-9.]+ KB' | grep -oE '^[0-9.]+'); do
    near "$stated" "$flash" 0.5 ||
      fail "docs/timing-and-benchmarks.md gives the firmware's flash as $stated KB; the build's is $flash bytes"
  done
fi
sizes=""
[ -n "$elf" ] && sizes=", the firmware takes $flash bytes of flash and $ram of RAM"
[ "$failed" -eq 0 ] && echo "documents: the periods name their chips$sizes"
exit "$failed"
