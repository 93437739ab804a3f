#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
#   ./bench.sh [benchmark filter regex]
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_BENCH=ON >/dev/null
cmake --build "$build"

filter="${1:-.}"
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    "$b" --benchmark_filter="$filter"
done
