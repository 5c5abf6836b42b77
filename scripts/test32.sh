#!/usr/bin/env bash
# The 32-bit suite: the shipped build (build/win32) runs in an emulated i386
# PC (qemu-system-i386, 32-bit Wine 8.0), because these machines cannot run
# 32-bit code. Prepares the PC's cache on first use (scripts/run32), copies
# the build's binaries in, runs the programs of scripts/run32/suite.list and
# exits 0 only when every one of them passed. Expects build/win32 built.
#
# A program's verdict is final. Only when the emulated PC itself dies are the
# programs it did not finish run again, in a fresh boot, at most twice.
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

# The verdicts of every boot, read from the status files the guest writes
# (scripts/run32/suite.sh): "<exit status> <seconds>", or "missing 0".
mkdir "$stage/status"
verdict() {  # name: passed, failed, or nothing when the program has no verdict yet
  local f=$stage/status/$1 rc
  [ -f "$f" ] || return 0
  read -r rc _ <"$f"
  if [ "$rc" = 0 ]; then echo passed; else echo failed; fi
}

start=$(date +%s)
for boot in 1 2 3; do
  rc=0
  rm -rf "$build/run32-out/out"
  bash scripts/run32/run.sh -o "$build/run32-out" -t 5400 scripts/run32/suite.sh "$stage/bin" || rc=$?
  if [ -d "$build/run32-out/out/status" ]; then cp -r "$build/run32-out/out/status/." "$stage/status/"; fi
  failed=() rest=()
  while read -r name _; do
    case $(verdict "$name") in
      passed) ;;
      failed) failed+=("$name") ;;
      *) rest+=("$name") ;;
    esac
  done <"$stage/bin/suite.list"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "test32: failed: ${failed[*]}${rest[*]:+; not run: ${rest[*]}}"
    rc=1
    break
  fi
  [ ${#rest[@]} -gt 0 ] || { rc=0; break; }
  # Only a PC that died leaves programs without a verdict; they run again in
  # a fresh boot. A program's verdict is final.
  if [ "$rc" -ne 125 ]; then
    echo "test32: the suite ended (status $rc) without a verdict for: ${rest[*]}"
    rc=1
    break
  fi
  if [ "$boot" -eq 3 ]; then
    echo "test32: the emulated PC died in all three boots; no verdict for: ${rest[*]}"
    break
  fi
  printf '%s\n' "${rest[@]}" >"$stage/rest"
  awk 'NR == FNR { rest[$1] = 1; next } ($1 in rest)' "$stage/rest" "$stage/bin/suite.list" >"$stage/rest.list"
  mv "$stage/rest.list" "$stage/bin/suite.list"
  echo "test32: the emulated PC died (boot $boot); again with: ${rest[*]}"
done
echo "test32: 32-bit suite took $(( $(date +%s) - start )) s, status $rc"
exit "$rc"
