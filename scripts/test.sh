#!/usr/bin/env bash
# The whole set-up and every test, on a fresh Debian 12 machine or an old one:
# installs what is missing, builds both presets, runs every test of the
# 64-bit twin under 64-bit Wine one at a time, runs the 32-bit suite on the
# shipped build in the emulated i386 PC, checks the shipped 32-bit binaries,
# then packs and checks the release package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake --preset win64 >/dev/null
cmake --preset win32 >/dev/null

# One Wine prefix and one long-lived wineserver for the whole run.
source scripts/wine-env.sh build/win64
trap dvk_stop_server EXIT
dvk_keep_server

cmake --build --preset win64
ctest --preset win64

cmake --build --preset win32
# The static checks of the shipped images (each first proves itself on a
# fixture image), the release package and its checks: see cmake/Package.cmake.
rm -f dist/Dvardek-*-win32.zip
ctest --test-dir build/win32 -L package --output-on-failure
bash scripts/test32.sh build/win32
