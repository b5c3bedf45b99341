#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests, Java tests, builder tests and the Wine
# scenarios. Exits non-zero when any test fails.
set -euo pipefail
source "$(dirname "$0")/prepare.sh"
cd "$build"
ctest --output-on-failure -j "${QUORVEL_TEST_JOBS:-$(nproc)}" "$@"
