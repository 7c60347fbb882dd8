#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What a fuzz target's corpus reaches: builds TARGET (a row of fuzz/targets)
# with clang's source-based coverage, runs every input of CORPUS (default
# the corpus the fuzz stage grew, build-fuzz/corpus-<seeds>) once and prints
# llvm-cov's report for the sources under PATH (default the whole tree),
# file by file and function by function.
#   bash scripts/fuzz-coverage.sh TARGET [CORPUS [PATH...]]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz-coverage.sh TARGET [CORPUS [PATH...]]}
row=$(awk -v t="$target" '$1 == t' fuzz/targets)
[[ -n "$row" ]] || { echo "fuzz-coverage.sh: no $target in fuzz/targets" >&2; exit 2; }
read -r _ seeds sources <<<"$row"
corpus=${2:-build-fuzz/corpus-$seeds}
shift $(($# < 2 ? $# : 2))
out=build-fuzz/coverage
mkdir -p "$out"
# The globs are meant to expand here.
# shellcheck disable=SC2206
files=($sources)
clang++-14 -std=c++20 -O0 -g -I. -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
  "fuzz/$target.cpp" "${files[@]}" -o "$out/$target"
rm -f "$out/$target".profraw
LLVM_PROFILE_FILE="$out/$target.profraw" "$out/$target" -runs=0 "$corpus" >/dev/null 2>&1
llvm-profdata-14 merge -o "$out/$target.profdata" "$out/$target.profraw"
llvm-cov-14 report "$out/$target" -instr-profile="$out/$target.profdata" "$@"
llvm-cov-14 report -show-functions "$out/$target" -instr-profile="$out/$target.profdata" "$@" |
  c++filt
