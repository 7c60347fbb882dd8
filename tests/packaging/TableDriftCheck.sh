#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual-page and completion checks follow the option table: given a
# table with an option more, or with --trace gone, each of them fails and
# names that option.
#   TableDriftCheck.sh OPTION_TABLE MANUAL_PAGE COMPLETION_FILE TORVANE
set -uo pipefail
table="$1"
page="$2"
completion="$3"
torvane="$4"
here="$(cd "$(dirname "$0")" && pwd)"
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
# Tables that differ from the real one by one row.
cat >"$folder/one-more" <<END
#!/bin/sh
"$table" "\$@" && [ "\$#" -eq 0 ] && printf 'option\t--frobnicate\tnone\tboth\tnothing\t\n'
END
cat >"$folder/one-less" <<END
#!/bin/sh
"$table" "\$@" | grep -v '	--trace	'
END
chmod +x "$folder/one-more" "$folder/one-less"
"$folder/one-less" | grep -q -- --trace && fail "the table without --trace still holds it"

for drift in "one-more --frobnicate" "one-less --trace"; do
  read -r changed option <<<"$drift"
  for check in "ManualPageCheck.sh $folder/$changed $page $torvane" \
    "CompletionCheck.sh $folder/$changed $completion"; do
    # shellcheck disable=SC2086  # the words of $check are its arguments
    if errors="$(bash $here/$check 2>&1 >/dev/null)"; then
      fail "${check%% *} passes a table with $changed option ($option)"
    elif ! grep -q -- "$option" <<<"$errors"; then
      fail "${check%% *} fails a table with $changed option without naming $option:"$'\n'"$errors"
    fi
  done
done
[ "$failed" -eq 0 ] && echo "table drift: both checks fail on an option more or less"
exit "$failed"
