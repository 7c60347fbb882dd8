#!/usr/bin/env bash
# Builds Torvane and starts it on the simulated chip. Extra arguments go to
# torvane (for example --sim-time, or a command such as "read out.hex").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_TESTS=OFF >/dev/null
cmake --build build --target torvane
exec ./build/shell/torvane --simulate "$@"
