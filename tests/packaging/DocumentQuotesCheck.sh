#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A page that quotes Torvane's texts in double quotes quotes them as the
# program has them: each quoted text stands, letter for letter, in one
# string of the sources (app/, cli/, chip/, core/, port/, shell/, sim/).
#   DocumentQuotesCheck.sh SOURCE_DIR PAGE...
set -uo pipefail
cd "$1" || exit 1
shift
failed=0
count=0
for page in "$@"; do
  while IFS= read -r quote; do
    count=$((count + 1))
    grep -rqF --include='*.cpp' --include='*.h' -- "$quote" app cli chip core port shell sim || {
      echo "FAIL: $page quotes \"$quote\", which no source of the program holds"
      failed=1
    }
  done < <(tr '\n' ' ' <"$page" | sed 's/```[^`]*```//g' | grep -oE '"[^"]+"' | sed 's/^"//; s/"$//' |
    tr -s ' ')
done
[ "$failed" -eq 0 ] && echo "documents: $count quoted texts, each in the sources"
exit "$failed"
