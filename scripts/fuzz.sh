#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets (HEX reader, binary loader, settings loader,
# and both sides of the bridge protocol) with clang and runs each for SECONDS
# seconds (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
seconds="${1:-60}"
out=build-fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
# The floors the loaders stand on, whole, so a new file there needs no edit here.
core=(core/*.cpp image/*.cpp app/SettingsFile.cpp port/PortAccess.cpp)
bridge=(core/*.cpp port/TracingPort.cpp port/bridge/Bridge*.cpp)
declare -A corpus=([FuzzHexReader]=hex [FuzzBinaryLoader]=binary [FuzzSettingsLoader]=settings
  [FuzzBridgeBoard]=bridge-board [FuzzBridgeLink]=bridge-link)
for target in FuzzHexReader FuzzBinaryLoader FuzzSettingsLoader FuzzBridgeBoard FuzzBridgeLink; do
  case "$target" in
    FuzzBridgeBoard) sources=() ;;
    FuzzBridgeLink) sources=("${bridge[@]}") ;;
    *) sources=("${core[@]}") ;;
  esac
  clang++-14 "${flags[@]}" "fuzz/$target.cpp" "${sources[@]}" -o "$out/$target"
  work="$out/corpus-${corpus[$target]}"
  mkdir -p "$work"
  cp -n "fuzz/corpus/${corpus[$target]}"/* "$work"/ 2>/dev/null || true
  echo "=== $target: ${seconds}s ==="
  "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work" 2>&1 | grep -E "^(#[0-9]+ +DONE|stat::|INFO: Seed|==[0-9]+==ERROR|SUMMARY)" || true
  # libFuzzer exits non-zero on a finding; the pipeline above hides it.
  "$out/$target" -runs=0 "$work" >/dev/null 2>&1
done
