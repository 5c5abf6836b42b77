#!/usr/bin/env bash
# The 32-bit suite: the shipped build (build/win32) runs in an emulated i386
# PC (qemu-system-i386, 32-bit Wine 8.0), because these machines cannot run
# 32-bit code. Prepares the PC's cache on first use (scripts/run32), copies
# the build's binaries in, runs the programs of scripts/run32/suite.list and
# exits with the suite's status. Expects build/win32 to be built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32}

bash scripts/run32/prepare.sh
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/bin"
# Everything but the benchmarks: the tests start Dvardek.exe, the stand-in,
# its variants, fsdpack and the probes from their own folder.
(cd "$build/bin" && tar -cf - --exclude='bench_*' --exclude='bare-*' --exclude=oneshot-stripped --exclude=echo-window.exe .) \
  | tar -xf - -C "$stage/bin"
cp scripts/run32/suite.list "$stage/bin/"
bash scripts/run32/run.sh -o "$build/run32-out" -t 5400 scripts/run32/suite.sh "$stage/bin"
