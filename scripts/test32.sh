#!/usr/bin/env bash
# The 32-bit suite: the shipped build (build/win32) runs in an emulated i386
# PC (qemu-system-i386, 32-bit Wine 8.0), because these machines cannot run
# 32-bit code. Prepares the PC's cache on first use (scripts/run32), copies
# the build's binaries in, runs the programs of scripts/run32/suite.list and
# exits 0 only when every one of them passed. Expects build/win32 built.
#
# A program's verdict is final. Only when the emulated PC itself dies (its
# kernel oopsed once in a long run) are the programs it did not finish run
# again, in a fresh boot, at most twice.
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
grep -vE '^[[:space:]]*(#|$)' scripts/run32/suite.list >"$stage/bin/suite.list"

start=$(date +%s)
for boot in 1 2 3; do
  log="$stage/boot$boot.log"
  rc=0
  bash scripts/run32/run.sh -o "$build/run32-out" -t 5400 scripts/run32/suite.sh "$stage/bin" | tee "$log" || rc=$?
  [ "$rc" -ne 125 ] && break
  # The PC died: keep the programs that have no verdict yet.
  done_names=$(sed -n 's/^== \([A-Za-z0-9_]*\): \(passed\|FAILED\|missing\).*/\1/p' "$log" | tr -d '\r')
  failed_before=$(sed -n 's/^== \([A-Za-z0-9_]*\): \(FAILED\|missing\).*/\1/p' "$log" | tr -d '\r')
  [ -z "$failed_before" ] || { echo "test32: failed before the emulated PC died: $failed_before"; break; }
  awk 'NR == FNR { done[$1] = 1; next } !($1 in done)' <(echo "$done_names") "$stage/bin/suite.list" >"$stage/rest.list"
  mv "$stage/rest.list" "$stage/bin/suite.list"
  [ -s "$stage/bin/suite.list" ] || { rc=0; break; }  # every program passed before it died
  echo "test32: the emulated PC died (boot $boot); again with: $(cut -d' ' -f1 "$stage/bin/suite.list" | tr '\n' ' ')"
done
echo "test32: 32-bit suite took $(( $(date +%s) - start )) s, status $rc"
exit "$rc"
