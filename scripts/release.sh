#!/usr/bin/env bash
# Builds the shipped 32-bit preset and packs dist/Dvardek-<version>-win32.zip
# with CPack (the contents are the install() rules of cmake/Package.cmake).
#
#   bash scripts/release.sh [32-bit build folder, default build/win32]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/win32}
cmake --preset win32 -B "$build" >/dev/null
cmake --build "$build"
mkdir -p dist
# Only this version's package is left, so "dist/Dvardek-*-win32.zip" names one file.
rm -f dist/Dvardek-*-win32.zip
cpack --config "$build/CPackConfig.cmake"
zip=$(ls dist/Dvardek-*-win32.zip)
echo "release: $zip"
unzip -l "$zip"
