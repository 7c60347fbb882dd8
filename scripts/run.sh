#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Torvane and starts it on the simulated chip. Extra arguments go to
# torvane (for example --sim-time, or a command such as "read out.hex").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The plain preset's folder, shared with scripts/test.sh; the tests are left out.
cmake --preset default -DTORVANE_TESTS=OFF >/dev/null
cmake --build --preset default --target torvane
exec ./build/shell/torvane --simulate "$@"
