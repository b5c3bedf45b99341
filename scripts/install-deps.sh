#!/usr/bin/env bash
# Installs every package the build and the tests need on a Debian 12 machine.
# Idempotent: a machine that already has everything only pays for the dpkg queries.
set -euo pipefail

packages=(
  cmake ninja-build make pkg-config g++ python3 python3-pefile
  g++-mingw-w64-i686 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine32:i386 wine64
  libgtest-dev zlib1g-dev libdeflate-dev libssl-dev libminizip-dev libstb-dev
  openjdk-17-jdk-headless ecj junit5
  icoutils osslsigncode openssl locales
  maven libmaven-plugin-tools-java libmaven-compiler-plugin-java libmaven-resources-plugin-java
  libmaven-jar-plugin-java libmaven-install-plugin-java libsurefire-java libcommons-cli-java
  clang-14 libclang-rt-14-dev clang-format-14
  # Third-party Java applications that tests/wine/scenarios/real_apps.py wraps and runs, and a
  # font for the pictures they draw headless
  librhino-java libh2-java libhsqldb-java libpdfbox2-java libbatik-java plantuml fonts-dejavu-core
  # Libraries that list the class path, under applications of tests/apps/scanners (real_apps.py)
  libspring-context-java libreflections-java libguava-java jython checkstyle
  # What the builder benchmark measures against (pigz) and reads the peak memory with (GNU time)
  pigz time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
