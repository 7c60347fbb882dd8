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
while IFS=$'\t' read -r _ part code data limitedCode limitedData; do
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
