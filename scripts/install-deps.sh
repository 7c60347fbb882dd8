#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian 12 packages that are missing. "run" (the default) is
# what building and starting Torvane needs, the AVR toolchain included (the
# default build compiles the bridge firmware that install-bridge puts on a
# board); "test" adds the test toolchain: GoogleTest, the tools the interop
# tests compare against, clang for the fuzzers, the tools that check the
# package, manual page and completion, the AVR simulator for the bridge
# firmware and the Arduino bootloaders install-bridge is tested against, and
# the web edition's build, its browser and the WebSocket library its tests
# drive the browser with. "web" is what building the page needs.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev fonts-liberation2
  libgpiod-dev libserialport-dev
  gcc-avr avr-libc
)
test_packages=(
  libgtest-dev libgmock-dev
  srecord sdcc binutils
  clang-14 libclang-rt-14-dev clang-format-14
  lintian groff dpkg-dev bash-completion file
  simavr libsimavr-dev arduino-core-avr
  emscripten chromium python3-websockets
)
web_packages=(
  cmake ninja-build emscripten python3
  gcc-avr avr-libc binutils-avr
)

packages=("${run_packages[@]}")
case "${1:-run}" in
  run) ;;
  test) packages+=("${test_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  *) echo "usage: $0 [run|test|web]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Please install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
