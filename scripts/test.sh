#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests, Java tests, builder tests and the Wine
# scenarios. Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "${QUORVEL_TEST_JOBS:-$(nproc)}" "$@"
