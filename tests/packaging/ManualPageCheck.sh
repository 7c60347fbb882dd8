#!/usr/bin/env bash
# The manual page renders without a single groff warning, has the sections a
# reader looks for, and gives every option that --help lists an entry of its
# own under OPTIONS.
#   ManualPageCheck.sh TORVANE MANUAL_PAGE
set -euo pipefail
torvane="$1"
page="$2"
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
for command in read write verify erase protect; do
  grep -Eq "^ {7}$command( |$)" <<<"$text" || fail "no entry for the command $command"
done

# The entries of OPTIONS: the tag lines, seven columns in, up to the text
# that may follow a short tag after two blanks.
entries="$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" | grep -E '^ {7}-' |
  sed -E 's/^ +//; s/ {2,}.*//' | grep -o -- '--[a-z][a-z0-9-]*' | sort -u || true)"
missing="$(comm -23 <(help_options "$torvane") <(echo "$entries"))"
[ -z "$missing" ] || fail "--help lists options the manual page has no entry for:"$'\n'"$missing"
extra="$(comm -13 <(help_options "$torvane") <(echo "$entries"))"
[ -z "$extra" ] || echo "note: the manual page has entries --help does not list: ${extra//$'\n'/ }"

[ "$failed" -eq 0 ] && echo "manual page: $(wc -l <<<"$entries") option entries, no warnings"
exit "$failed"
