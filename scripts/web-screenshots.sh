#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the documents' pictures of the web page, docs/web-light.png,
# docs/web-dark.png and docs/web-200.png (200 % zoom), from the page as it
# is built now, in headless chromium (no display needed):
#   bash scripts/web-screenshots.sh [SITE_DIR [OUT_DIR]]
# SITE_DIR defaults to build-web/web/site (the web preset's build), OUT_DIR
# to docs/. Look at the pictures before they go in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
site="${1:-$root/build-web/web/site}"
out="${2:-$root/docs}"
# Debian's python3, where python3-websockets is.
exec /usr/bin/python3 -B "$root/tests/web/screenshots.py" --site "$site" --out "$out"
