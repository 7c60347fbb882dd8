#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Torvane with its tests and runs the whole suite; non-zero on any
# failure. TORVANE_SANITIZE=address or thread builds a sanitizer variant in a
# folder of its own (the CMake presets of the same names). Warnings are
# errors here, unlike in a plain configure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
preset="${TORVANE_SANITIZE:-default}"
case "$preset" in
  default | address | thread) ;;
  *) echo "test.sh: TORVANE_SANITIZE is '$preset'; use address, thread or nothing." >&2; exit 2 ;;
esac
cmake --preset "$preset" -DTORVANE_WERROR=ON >/dev/null
cmake --build --preset "$preset"
# The web edition once, in the plain run only: its page's browser tests,
# which the plain suite runs, serve build-web/web/site/.
if [ "$preset" = default ]; then
  NODE_PATH=/usr/share/nodejs cmake --preset web -DTORVANE_WERROR=ON >/dev/null
  cmake --build --preset web
fi
ctest --preset "$preset" -j "$(nproc)"
