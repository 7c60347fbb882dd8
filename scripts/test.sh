#!/usr/bin/env bash
# Builds Torvane with its tests and runs the whole suite; non-zero on any
# failure. TORVANE_SANITIZE=address or thread builds a sanitizer variant in a
# folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
sanitize="${TORVANE_SANITIZE:-}"
dir="build${sanitize:+-$sanitize}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_SANITIZE="$sanitize" -DTORVANE_TESTS=ON >/dev/null
cmake --build "$dir"
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
