#!/usr/bin/env bash
# Builds the library in Release and runs the command-line client.
#   ./run.sh                       makes the sample model files (once, in
#                                  build/release/sample/) and extracts the
#                                  newest one's ND into out/
#   ./run.sh [client arguments...] runs vyrend with them
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

if [ $# -gt 0 ]; then
    exec "$build/vyrend" "$@"
fi
exec scripts/sample-extract "$build" out
