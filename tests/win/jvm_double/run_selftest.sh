#!/usr/bin/env bash
# Runs the doubles' self-test under Wine in a prefix of its own.
#   run_selftest.sh --prepare PREFIX              makes the prefix (win64: runs x86 and x64 programs)
#   run_selftest.sh PREFIX SELFTEST WORK BOOTSTRAP  runs one self-test program
# Wine's output goes to a file, never through a pipe (its helpers outlive the call).
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WINEARCH
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

if [ "$1" = "--prepare" ]; then
  export WINEPREFIX=$2
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >"$WINEPREFIX.boot.txt" 2>&1 </dev/null
    wineserver -w
  fi
  test -f "$WINEPREFIX/system.reg"
  exit 0
fi

export WINEPREFIX=$1
selftest=$2 work=$3 bootstrap=$4
mkdir -p "$work"
out="$work/selftest.out"
status=0
wine "$selftest" "$(winpath "$work")" "$(winpath "$bootstrap")" >"$out" 2>&1 </dev/null || status=$?
cat "$out"
exit $status
