#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package torvane_<version>_<arch>.deb: a Release build
# without tests or benchmark, with Debian's hardening flags, packed by CPack.
#   bash scripts/package.sh [BUILD_DIR [OUT_DIR]]
# BUILD_DIR defaults to build-package/, OUT_DIR to BUILD_DIR. Prints the
# path of the package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-package}"
out="${2:-$build}"
cores="$(nproc)"
jobs="${TORVANE_PACKAGE_JOBS:-$((cores < 6 ? cores : 6))}"

for tool in dpkg-buildflags dpkg-shlibdeps dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "package.sh: $tool is missing; install dpkg-dev (bash scripts/install-deps.sh test)." >&2
    exit 2
  fi
done

# The flags Debian builds its own packages with, without debug info (the
# binary is stripped) and with the whole hardening set.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CXXFLAGS_MAINT_STRIP="-g"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# The package preset (Release, no tests, no benchmark), in the folder asked for.
cmake -S "$root" --preset package -B "$build" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$jobs" --target package >/dev/null

deb="$(ls -t "$build"/torvane_*.deb | head -n 1)"
if [ "$out" != "$build" ]; then
  mkdir -p "$out"
  mv "$deb" "$out/"
  deb="$out/$(basename "$deb")"
fi
echo "$deb"
