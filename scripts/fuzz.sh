#!/usr/bin/env bash
# Fuzzes the builder's readers and the launcher's pure parsers with libFuzzer.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]   builds everything, then fuzzes each target (all of
#                                            them by default) for SECONDS (default 60), one
#                                            process per target in parallel. Inputs that find new
#                                            paths gather in build/fuzz-work/TARGET; a failing
#                                            input is written there as crash-*, leak-*, oom-* or
#                                            timeout-*: copy it into fuzz/corpus/TARGET with a
#                                            name that says what it is, once the fault is fixed.
#   scripts/fuzz.sh --replay FUZZ_BUILD      runs every file of fuzz/corpus once through its
#                                            target in FUZZ_BUILD (what the test command does);
#                                            a target without corpus files, or a corpus folder
#                                            without a target, fails the replay.
#
# Exits non-zero when any target failed on any input.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=$root/fuzz/corpus
# Memory and time bounds of one input: far above what any sound reader needs on these sizes.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=30)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets_in() {
  local dir=$1
  for exe in "$dir"/*_fuzz; do [ -x "$exe" ] && basename "$exe" _fuzz; done
}

if [ "${1:-}" = "--replay" ]; then
  build=${2:?--replay needs the folder of the built fuzz targets}
  failed=0 total=0
  # A corpus folder whose target was not built would otherwise drop out of the replay unseen.
  for folder in "$corpus"/*/; do
    name=$(basename "$folder")
    if [ ! -x "$build/${name}_fuzz" ]; then
      echo "$name: FAILED, fuzz/corpus/$name has no built target $build/${name}_fuzz"
      failed=$((failed + 1)) total=$((total + 1))
    fi
  done
  for name in $(targets_in "$build"); do
    files=()
    [ -d "$corpus/$name" ] && while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find "$corpus/$name" -type f -print0 | sort -z)
    if [ ${#files[@]} -eq 0 ]; then
      echo "$name: FAILED, no corpus in fuzz/corpus/$name (fuzz/make_corpus.py writes one)"
      failed=$((failed + 1)) total=$((total + 1))
      continue
    fi
    log=$(mktemp)
    if "$build/${name}_fuzz" "${limits[@]}" "${files[@]}" >"$log" 2>&1; then
      echo "$name: ${#files[@]} inputs replayed, none failing"
    else
      echo "$name: FAILED"
      grep -E "ERROR|runtime error|property broken|refused its own|Running:" "$log" | tail -20 || true
      failed=$((failed + 1))
    fi
    total=$((total + 1))
    rm -f "$log"
  done
  [ "$total" -gt 0 ] || { echo "no fuzz targets in $build"; exit 1; }
  echo "$((total - failed)) passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

seconds=${1:-60}
shift || true
source "$root/scripts/prepare.sh"
fuzz_build=$build/fuzz-targets
[ -d "$fuzz_build" ] || { echo "no fuzz targets were built (see the cmake output: clang missing?)"; exit 1; }
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || mapfile -t wanted < <(targets_in "$fuzz_build")
work=$build/fuzz-work
pids=()
for name in "${wanted[@]}"; do
  mkdir -p "$work/$name"
  [ -d "$corpus/$name" ] && cp -n "$corpus/$name"/* "$work/$name"/ 2>/dev/null || true
  # The built launchers are good seeds for the executable reader.
  if [ "$name" = pe_image ]; then cp -n "$build"/bin/quorvel-launcher-*.exe "$work/$name"/ 2>/dev/null || true; fi
  (cd "$work" && "$fuzz_build/${name}_fuzz" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
     -artifact_prefix="$work/$name/" "$work/$name" >"$work/$name.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  name=${wanted[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -Eo "stat::number_of_executed_units: [0-9]+" "$work/$name.log" | grep -Eo "[0-9]+$" || echo "?")
    echo "$name: $runs runs in ${seconds}s, none failing"
  else
    echo "$name: FAILED, see $work/$name.log"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ]
