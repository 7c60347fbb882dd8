#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The web edition's page stays small: all of its files together at most
# 1.5 MB, and 500 KB as a server sends them gzipped. Skipped (77) when the
# page is not built (scripts/test.sh builds it with the web preset).
set -euo pipefail
site="$1"
if [[ ! -f "$site/index.html" ]]; then
  echo "no page in $site: build it with cmake --preset web && cmake --build --preset web"
  exit 77
fi
raw=0
packed=0
for file in "$site"/*; do
  [[ -f "$file" ]] || continue
  raw=$((raw + $(stat -c %s "$file")))
  packed=$((packed + $(gzip -9c "$file" | wc -c)))
done
echo "the page: $raw bytes, $packed bytes gzipped"
status=0
if ((raw > 1500000)); then
  echo "the page's files add up to $raw bytes, more than 1.5 MB"
  status=1
fi
if ((packed > 500000)); then
  echo "the page's files gzipped add up to $packed bytes, more than 500 KB"
  status=1
fi
exit $status
