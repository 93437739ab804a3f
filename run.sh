#!/usr/bin/env bash
# Builds the library in Release and runs the command-line client.
#   ./run.sh [client arguments...]
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

if [ -x "$build/tools/vyrend/vyrend" ]; then
    exec "$build/tools/vyrend/vyrend" "$@"
fi
echo "Built $build/libvyrend.so."
echo "The vyrend client is not there yet: the extraction engine it drives has not been built."
