#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual page renders without a single groff warning, has the sections a
# reader looks for, and gives every option of the option table an entry of
# its own under OPTIONS and no other; the program's --help lists the table's
# options too.
#   ManualPageCheck.sh OPTION_TABLE MANUAL_PAGE TORVANE
# OPTION_TABLE is the program that prints the table (PrintOptionTable.cpp).
set -euo pipefail
table="$1"
page="$2"
torvane="$3"
source "$(dirname "$0")/HelpOptions.sh"
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
if ! command -v groff >/dev/null; then
  echo "FAIL: groff is missing (bash scripts/install-deps.sh test installs it)" >&2
  exit 1
fi

warnings="$(groff -ww -man -Tutf8 -z "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"

# Plain text, no bold or underline, no hyphenation points.
text="$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed $'s/\u2010$//')"

# The same on one line, for texts that may wrap.
flat="$(tr -s ' \n' '  ' <<<"$text")"

for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES \
  EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "no section $section"
done
for needed in XDG_STATE_HOME 8252.ini chip.bin "128+n" gpiochip0:10,11,25,9 \
  "modprobe parport_pc ppdev" "usermod -aG lp" \
  "Interrupted: the chip holds a partial image; write it again."; do
  grep -qF -- "$needed" <<<"$flat" || fail "the page does not mention '$needed'"
done
# Every chip of the chip table, with its sizes as the image takes them.
while IFS=$'\t' read -r _ part code data limitedCode limitedData _ _; do
  if [ "$limitedCode" != "-" ]; then
    want="$part: $limitedCode bytes of code flash and $limitedData bytes of data EEPROM, or the"
    want+=" whole chip, $code bytes of flash and $data bytes of EEPROM"
  elif [ "$data" != 0 ]; then
    want="$part: $code bytes of flash and $data bytes of EEPROM"
  else
    want="$part: $code bytes of flash, no EEPROM"
  fi
  grep -qF -- "$want" <<<"$flat" || fail "the page does not give the $part's sizes: '$want'"
done < <("$table" chips)

# A section's text on one line: from its heading to the next one.
section_text() {
  sed -n "/^$1\$/,/^[A-Z]/p" <<<"$text" | sed '1d;$d' | tr -s ' \n' '  '
}
name="$(section_text NAME)"
description="$(section_text DESCRIPTION)"
chips_in_files=""
while IFS=$'\t' read -r _ part _ _ _ _ _ index; do
  grep -qF -- "$part" <<<"$name" || fail "NAME does not name the $part"
  grep -qF -- "$part" <<<"$description" || fail "DESCRIPTION does not name the $part"
  chips_in_files+="${chips_in_files:+, }$index $part"
done < <("$table" chips)
grep -qF "Arduino bridge" <<<"$name" || fail "NAME does not name the Arduino bridge"
grep -qF "Arduino bridge" <<<"$description" || fail "DESCRIPTION does not name the Arduino bridge"
# 8252.ini's bytes for the bridge and the chip, with the chip table's values.
grep -qF "3 for the Arduino bridge" <<<"$(section_text FILES)" ||
  fail "FILES does not give byte 3's value for the bridge"
grep -qF "bits 5 to 7 the chip ($chips_in_files)" <<<"$(section_text FILES)" ||
  fail "FILES does not give byte 6's chip bits as 'bits 5 to 7 the chip ($chips_in_files)'"
# The bridge among the cables and the ports that cannot be opened, with the
# program's own first words of each text.
grep -qF "D10 RST -> 9 RST" <<<"$(section_text CABLES)" ||
  fail "CABLES has no wiring for the Arduino bridge"
for opening in "There is no serial port" "No Arduino bridge was found" \
  "No permission to open /dev/ttyACM0" "does not answer as a Torvane bridge" dialout; do
  grep -qF -- "$opening" <<<"$(section_text "WHEN THE PORT CANNOT BE OPENED")" ||
    fail "WHEN THE PORT CANNOT BE OPENED does not cover the bridge's '$opening'"
done

# --help and the manual say the same of these options: each phrase is in the
# option's --help entry and in its manual entry.
help_entry() {
  QT_QPA_PLATFORM=offscreen "$torvane" --help |
    awk -v o="$1" '$1 == o || $1 == o"," { on = 1; print; next } /^  --/ { on = 0 } on' |
    tr -s ' \n' '  '
}
page_entry() {
  sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" |
    awk -v o="$1" '/^       -/ { on = ($1 == o || $1 == o",") } on' | tr -s ' \n' '  '
}
while IFS='|' read -r option phrase; do
  grep -qiF -- "$phrase" <<<"$(help_entry "$option")" ||
    fail "--help's $option does not say '$phrase'"
  grep -qiF -- "$phrase" <<<"$(page_entry "$option")" ||
    fail "the manual's $option does not say '$phrase'"
done <<'PHRASES'
--confirm|before writing or erasing
--confirm|on a terminal
--yes|write or erase without asking
--fast|the chip's own limits
--fast|8252.ini, else off
PHRASES

for command in $(table_commands "$table"); do
  grep -Eq "^ {7}$command( |$)" <<<"$text" || fail "no entry for the command $command"
done

# The entries of OPTIONS: the tag lines, seven columns in, up to the text
# that may follow a short tag after two blanks.
entries="$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" | grep -E '^ {7}-' |
  sed -E 's/^ +//; s/ {2,}.*//' | grep -oE -- '--?[a-z][a-z0-9-]*' | sort -u || true)"
spellings="$(table_spellings "$table")"
missing="$(comm -23 <(echo "$spellings") <(echo "$entries"))"
[ -z "$missing" ] || fail "the option table has options the manual page has no entry for:"$'\n'"$missing"
extra="$(comm -13 <(echo "$spellings") <(echo "$entries"))"
[ -z "$extra" ] || fail "the manual page has entries for options the option table lacks:"$'\n'"$extra"

# --help is written from the table; this holds the program that was built.
options="$(table_options "$table")"
help="$(help_options "$torvane")"
missing="$(comm -23 <(echo "$options") <(echo "$help"))"
[ -z "$missing" ] || fail "--help leaves out options of the option table:"$'\n'"$missing"
extra="$(comm -13 <(echo "$options") <(echo "$help"))"
[ -z "$extra" ] || fail "--help lists options the option table lacks:"$'\n'"$extra"

[ "$failed" -eq 0 ] && echo "manual page: $(wc -l <<<"$entries") option entries, no warnings"
exit "$failed"
