#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the documents' pictures of the Chip and Port menus, docs/chip-menu.png
# and docs/port-menu.png, from the window as it is built now (on Qt's
# offscreen platform: no display needed):
#   bash scripts/screenshots.sh [BUILD_DIR]
# BUILD_DIR defaults to build/ and must hold the tests (the default preset).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/tests/packaging/torvane-menu-screenshots"
if [ ! -x "$tool" ]; then
  echo "screenshots.sh: $tool is missing; build the default preset first." >&2
  exit 2
fi
QT_QPA_PLATFORM=offscreen "$tool" "$root/docs" 2> >(grep -v "This plugin does not support\|XDG_RUNTIME_DIR" >&2)
