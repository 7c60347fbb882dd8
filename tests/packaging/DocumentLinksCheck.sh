#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README and the pages in docs/ link only to files that exist, the README
# links to every page in docs/, and it stays short enough to read first.
#   DocumentLinksCheck.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
failed=0
for page in README.md docs/*.md; do
  dir="$(dirname "$page")"
  # Relative links: [text](target) without a scheme, anchors dropped.
  for target in $(grep -o '\]([^)]*)' "$page" | sed -E 's/^\]\(//; s/\)$//; s/#.*//' |
    grep -v '^[a-z]*:' | grep -v '^$' | sort -u); do
    [ -e "$dir/$target" ] || { echo "FAIL: $page links to $target, which does not exist"; failed=1; }
  done
done
# Every page in docs/ is reachable from the README.
for page in docs/*.md; do
  grep -qF "]($page)" README.md || { echo "FAIL: README.md does not link to $page"; failed=1; }
done
lines="$(wc -l <README.md)"
[ "$lines" -le 200 ] || { echo "FAIL: README.md has $lines lines; move details into docs/"; failed=1; }
[ "$failed" -eq 0 ] && echo "documents: links resolve, README.md $lines lines"
exit "$failed"
