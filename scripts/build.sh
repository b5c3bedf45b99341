#!/usr/bin/env bash
# The main job: installs what is missing, builds the launcher and the builder, and wraps the
# example application into a Windows executable.
set -euo pipefail
source "$(dirname "$0")/prepare.sh"
"$build/bin/quorvel" build "$build/examples/example.jar" -o "$build/examples/Example.exe" \
  --flags NOLOG --java 1.8 --version 1.0.0.0 --product "Quorvel Example" \
  --description "Quorvel example application" --icon "$root/examples/icon.png" \
  --splash "$root/examples/splash.png"
echo "Example executable: $build/examples/Example.exe"
"$build/bin/quorvel" inspect "$build/examples/Example.exe"
