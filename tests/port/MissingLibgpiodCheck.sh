#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Configuring without libgpiod must stop at once and name the package to
# install. pkg-config is pointed at an empty folder, so it finds nothing.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/no-pc-files"
if PKG_CONFIG_LIBDIR="$work/no-pc-files" cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DTORVANE_GUI=OFF -DTORVANE_TESTS=OFF -DTORVANE_BENCH=OFF >"$work/out" 2>&1; then
  echo "configuring succeeded without libgpiod"
  exit 1
fi
cat "$work/out"
grep -q "libgpiod is missing" "$work/out" && grep -q "libgpiod-dev" "$work/out"
