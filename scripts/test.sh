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
ctest --preset "$preset" -j "$(nproc)"
