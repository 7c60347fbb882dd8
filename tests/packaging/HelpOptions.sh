# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the packaging checks: the options that "torvane --help" lists and
# those the option table holds, one a line, sorted. $1 is the torvane program
# or the program that prints the table (PrintOptionTable.cpp).
help_options() {
  QT_QPA_PLATFORM=offscreen "$1" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

# The table's rows as tab-separated fields; see PrintOptionTable.cpp.
table_rows() {
  "$1" || echo "FAIL: $1 cannot print the option table" >&2
}

# The long spellings, as --help lists them.
table_options() {
  table_rows "$1" | awk -F'\t' '$1 == "option" || $1 == "negation" { print $2 }' | sort -u
}

# Every spelling, the short aliases too.
table_spellings() {
  table_rows "$1" | awk -F'\t' '$1 != "command" { print $2 }' | sort -u
}

table_commands() {
  table_rows "$1" | awk -F'\t' '$1 == "command" { print $2 }' | sort
}
