#!/usr/bin/env bash
# The main job: installs what is missing, builds the launcher and the builder, and wraps the
# example application into a Windows executable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
"$build/bin/quorvel" build "$build/examples/example.jar" -o "$build/examples/Example.exe" \
  --flags NOLOG --java 1.8 --version 1.0.0.0 --product "Quorvel Example" \
  --description "Quorvel example application" --icon "$root/examples/icon.png" \
  --splash "$root/examples/splash.png"
echo "Example executable: $build/examples/Example.exe"
"$build/bin/quorvel" inspect "$build/examples/Example.exe"
