#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests, Java tests, builder tests and the Wine
# scenarios. Exits non-zero when any test fails, or when no test matches the arguments given to
# ctest. Coverage that the project's scripts cannot install (a JDK 25) and that this machine
# lacks is said in one line at the end.
set -euo pipefail
source "$(dirname "$0")/prepare.sh"
cd "$build"
status=0
ctest --output-on-failure --no-tests=error -j "${QUORVEL_TEST_JOBS:-$(nproc)}" "$@" || status=$?
[ ! -s "$build/tests-not-run.txt" ] || cat "$build/tests-not-run.txt"
exit "$status"
