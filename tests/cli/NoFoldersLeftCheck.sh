#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The command-line fixture removes what it made: the parameterised suites
# (whose names hold a "/") and a plain one run with a temporary folder of
# their own, which must be empty afterwards.
#   NoFoldersLeftCheck.sh CORE_TESTS
set -uo pipefail
tests="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Some runs drop to an unprivileged user, who must reach the folders.
chmod 0755 "$work"
TMPDIR="$work" "$tests" --gtest_brief=1 \
  --gtest_filter='Jobs/TraceDigestCase.IsUnchanged/Erase:Layouts/FullChipRoundTrip.*:HeadlessCommand.*' || exit 1
left="$(ls -A "$work")"
[ -z "$left" ] || { echo "FAIL: the tests left behind in the temporary folder:"$'\n'"$left"; exit 1; }
echo "nothing left behind"
