#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what the repository's .clang-format makes of
# it, naming each such file; `git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i` mends them.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=${CLANG_FORMAT:-$(command -v clang-format || command -v clang-format-14 || echo clang-format)}
command -v "$tool" >/dev/null || { echo "clang-format is missing: run scripts/install-deps.sh" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
[ "${#files[@]}" -gt 0 ] || { echo "no sources found to check" >&2; exit 1; }
bad=0
for f in "${files[@]}"; do
    if ! "$tool" --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "not in the repository's style: $f" >&2
        bad=$((bad + 1))
    fi
done
echo "${#files[@]} sources checked, $bad not in style"
[ "$bad" -eq 0 ]
