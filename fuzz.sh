#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while. Not part of CI.
#   ./fuzz.sh [seconds per target, default 60] [target name]
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
if ! command -v clang++ >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
        apt-get install -y --no-install-recommends clang
    else
        sudo apt-get install -y --no-install-recommends clang
    fi
fi

seconds="${1:-60}"
only="${2:-}"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_SANITIZE=address \
    -DVYR_BUILD_FUZZ=ON -DVYR_BUILD_TESTS=OFF >/dev/null

targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
for t in $targets; do
    [ -z "$only" ] || [ "$t" = "$only" ] || continue
    cmake --build "$build" --target "$t"
    corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    echo "== $t ($seconds s)"
    # Some targets run their readers in a scratch directory: crash inputs are
    # written by absolute name, into the build directory.
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$PWD/$build/" \
        "$corpus"
done
