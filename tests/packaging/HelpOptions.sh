# Sourced by the packaging checks: the options that "torvane --help" lists,
# one a line, sorted. $1 is the torvane program.
help_options() {
  QT_QPA_PLATFORM=offscreen "$1" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}
