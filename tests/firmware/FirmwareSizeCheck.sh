#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bridge firmware must fit the ATmega328P beside the board's bootloader:
# 32 KB of flash less 512 bytes, and 2 KB of RAM for its data, its buffers
# and a stack.
#   FirmwareSizeCheck.sh ELF AVR_SIZE
set -euo pipefail
elf="$1"
avr_size="$2"
if [ ! -f "$elf" ] || ! command -v "$avr_size" >/dev/null; then
  echo "FAIL: no bridge firmware at $elf: install gcc-avr and avr-libc (bash scripts/install-deps.sh test)"
  exit 1
fi
flash_limit=32256
ram_limit=2048
stack_reserve=256
read -r text data bss < <("$avr_size" -A "$elf" |
  awk '$1 == ".text" { t = $2 } $1 == ".data" { d = $2 } $1 == ".bss" { b = $2 }
       END { print t + 0, d + 0, b + 0 }')
flash=$((text + data))
ram=$((data + bss + stack_reserve))
echo "flash: $flash of $flash_limit bytes; RAM: $ram of $ram_limit bytes (data $data, bss $bss, stack $stack_reserve)"
bad=0
[ "$text" -gt 0 ] || { echo "FAIL: the image has no code"; bad=1; }
[ "$flash" -le "$flash_limit" ] || { echo "FAIL: the firmware needs $flash bytes of flash"; bad=1; }
[ "$ram" -le "$ram_limit" ] || { echo "FAIL: the firmware needs $ram bytes of RAM"; bad=1; }
exit $bad
