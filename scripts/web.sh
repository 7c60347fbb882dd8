#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Torvane's web edition (the web preset: WebAssembly through Debian's
# emscripten) and serves its page on http://localhost:8252/.
#   --build-only  build the page only
#   --port N      serve on port N instead
# The page is the folder build-web/web/site/: static files that any web
# server can serve as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
port=8252
serve=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port)
      [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
      port="$2"
      shift
      ;;
    *) echo "usage: $0 [--build-only] [--port N]" >&2; exit 2 ;;
  esac
  shift
done
bash scripts/install-deps.sh web
# Debian's node does not look in Debian's module folder by itself; em++
# needs it to find acorn and its other modules.
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web
site=build-web/web/site
[ "$serve" -eq 1 ] || exit 0
echo "Torvane's page: http://localhost:$port/ (Ctrl-C ends the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
