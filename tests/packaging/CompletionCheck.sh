#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion, loaded the way bash-completion loads it: what it offers
# after "torvane", after "--" and after the options with fixed values, and
# that it offers file names where a command wants a file; and that it offers
# what the option table says, row by row.
#   CompletionCheck.sh OPTION_TABLE COMPLETION_FILE
# OPTION_TABLE is the program that prints the table (PrintOptionTable.cpp).
set -uo pipefail
table="$1"
completion="$2"
source "$(dirname "$0")/HelpOptions.sh"
rows="$(table_rows "$table")"
[ -n "$rows" ] || exit 1

if ! source /usr/share/bash-completion/bash_completion; then
  echo "FAIL: bash-completion is missing (bash scripts/install-deps.sh test installs it)" >&2
  exit 1
fi
source "$completion" || exit 1

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# What the completion offers for LINE with the cursor at its end, sorted, one
# a line. The line is cut into words as readline cuts it: at blanks, with
# each run of COMP_WORDBREAKS characters a word of its own.
offers() {
  local line="$1" word
  COMP_WORDS=()
  local rest="$line"
  while [[ $rest =~ ^[[:space:]]*([^[:space:]]+)(.*)$ ]]; do
    word="${BASH_REMATCH[1]}"
    rest="${BASH_REMATCH[2]}"
    while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
      [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      word="${BASH_REMATCH[3]}"
    done
    [ -n "$word" ] && COMP_WORDS+=("$word")
  done
  [[ $line == *[[:space:]] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _torvane torvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
  local line="$1" want="$2" got
  got="$(offers "$line")"
  [ "$got" == "$want" ] || fail "'$line<TAB>' offers [${got//$'\n'/ }], not [${want//$'\n'/ }]"
}
lines() { printf '%s\n' "$@" | sort; }

registered="$(complete -p torvane 2>&1)"
[ "$registered" == "complete -F _torvane torvane" ] || fail "complete -p torvane: $registered"

commands="$(lines erase install-bridge protect read verify write)"
expect "torvane " "$commands"
expect "torvane w" "write"
expect "torvane --yes --port lpt2 " "$commands"
expect "torvane --access=direct --simulate " "$commands"
expect "torvane --access " "$(lines bridge direct gpio ppdev)"
expect "torvane --access=" "$(lines bridge direct gpio ppdev)"
expect "torvane --access g" "gpio"
expect "torvane --cable " "$(lines driver wire)"
expect "torvane --format " "$(lines bin hex)"
expect "torvane --port lpt" "$(lines lpt1 lpt2 lpt3)"
expect "torvane --sim-fault " "$(lines bad-cell:code: bad-cell:data: inverted late-enable: \
  no-chip-high no-chip-low page-read-low-byte port-busy port-forbidden port-lost: port-missing \
  slow-write: vanish:)"
# readline already holds the part up to the last ':'; only the rest is offered.
expect "torvane --sim-fault bad-cell:c" "code:"
expect "torvane --sim-fault port-" "$(lines port-busy port-forbidden port-lost: port-missing)"
expect "torvane --crystal " ""
expect "torvane erase " ""
expect "torvane --no-" "$(lines --no-code --no-data --no-erase --no-fast --no-full-chip \
  --no-protect)"

# After "--": every long spelling of the table, "--NAME=" for an optional
# value, and nothing else.
offered="$(offers "torvane --")"
wanted="$(awk -F'\t' '$2 ~ /^--/ { print $2 } $3 == "optional" { print $2 "=" }' <<<"$rows" | sort)"
missing="$(comm -23 <(echo "$wanted") <(echo "$offered"))"
[ -z "$missing" ] || fail "'torvane --<TAB>' leaves out options of the option table:"$'\n'"$missing"
extra="$(comm -13 <(echo "$wanted") <(echo "$offered"))"
[ -z "$extra" ] || fail "'torvane --<TAB>' offers options the option table lacks:"$'\n'"$extra"
listed="$(table_commands "$table")"
[ "$listed" == "$commands" ] ||
  fail "the option table's commands are [${listed//$'\n'/ }], not [${commands//$'\n'/ }]"

# File names after the commands that take a file, and after --trace; none
# once the command has its file.
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch firmware.hex fw.bin && mkdir images
files="$(lines firmware.hex fw.bin images)"
expect "torvane read " "$files"
expect "torvane --yes write f" "$(lines firmware.hex fw.bin)"
expect "torvane --no-data verify " "$files"
expect "torvane --trace " "$files"
expect "torvane --simulate=" "$files"
expect "torvane write fw.bin " ""

# Row by row: a switch or an option's value leaves the next word to the
# command; the value offers what the table says.
while IFS=$'\t' read -r role spelling value _ kind words; do
  if [ "$role" == "command" ]; then
    if [ "$value" == "file" ]; then expect "torvane $spelling " "$files"; else expect "torvane $spelling " ""; fi
    continue
  fi
  case $value in
    none | optional) expect "torvane $spelling " "$commands" ;;
    required) expect "torvane $spelling 1 " "$commands" ;;
  esac
  [ "$value" == "none" ] && continue
  case $kind in
    nothing) want="" ;;
    files) want="$files" ;;
    words)
      # A word with '*' stands for the files it matches.
      want="$(for word in $words; do
        if [[ $word == *'*'* ]]; then compgen -G "$word"; else echo "$word"; fi
      done | sort)"
      ;;
    gpio-chips) want="$(for chip in $(compgen -G '/dev/gpiochip[0-9]*'); do echo "${chip#/dev/}:"; done | sort)" ;;
    *) fail "$spelling: unknown completion '$kind' in the option table" ;;
  esac
  [ "$value" == "required" ] && expect "torvane $spelling " "$want"
  expect "torvane $spelling=" "$want"
done <<<"$rows"

[ "$failed" -eq 0 ] && echo "completion: $(wc -l <<<"$offered") options, commands, values, files"
exit "$failed"
