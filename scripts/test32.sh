#!/usr/bin/env bash
# The 32-bit suite: the shipped build (build/win32) runs in an emulated i386
# PC (qemu-system-i386, 32-bit Wine 8.0), because these machines cannot run
# 32-bit code. Prepares the PC's cache on first use (scripts/run32), copies
# the build's binaries in, runs the programs of scripts/run32/suite.list and
# exits 0 only when every one of them passed. Expects build/win32 built.
#
# A program's verdict is final. Only when the emulated PC itself dies are the
# programs it did not finish run again, in a fresh boot, at most twice.
#
# RUN32_CPUS: the PC's virtual CPUs (run.sh's default when unset);
# RUN32_LANES: programs at a time in it (default: one per virtual CPU);
# RUN32_LIST: another list to run (default scripts/run32/suite.list);
# RUN32_OUT: where the PC's console log and output go (default BUILD/run32-out).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32}
list=${RUN32_LIST:-scripts/run32/suite.list}
out=${RUN32_OUT:-$build/run32-out}

bash scripts/run32/prepare.sh
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/bin"
# Everything but the benchmarks: the tests start Dvardek.exe, the stand-in,
# its variants, fsdpack and the probes from their own folder.
(cd "$build/bin" && tar -cf - --exclude='bench_*' --exclude='bare-*' --exclude=oneshot-stripped --exclude=echo-window.exe .) \
  | tar -xf - -C "$stage/bin"
grep -vE '^[[:space:]]*(#|$)' "$list" >"$stage/bin/suite.list"
[ -z "${RUN32_LANES:-}" ] || echo "$RUN32_LANES" >"$stage/bin/lanes"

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
  rm -rf "$out/out"
  bash scripts/run32/run.sh -o "$out" -t 5400 ${RUN32_CPUS:+-c "$RUN32_CPUS"} scripts/run32/suite.sh "$stage/bin" || rc=$?
  if [ -d "$out/out/status" ]; then cp -r "$out/out/status/." "$stage/status/"; fi
  # The first boot's yardstick measures the PC for the whole suite.
  [ -f "$stage/yardstick" ] || cp "$out/out/yardstick" "$stage/yardstick" 2>/dev/null || true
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
# Every program's time, in seconds and in yardsticks (ten starts of a program
# that does nothing, timed in the same PC), and the whole suite's.
yard=$(cat "$stage/yardstick" 2>/dev/null || true)
units() { [ -z "$yard" ] || awk "BEGIN{printf \"%.1f\", $1/$yard}"; }
took=$(( $(date +%s) - start ))
echo "test32: yardstick ${yard:-(none)} s"
printf 'test32: %-30s %8s %11s  %s\n' program seconds yardsticks verdict
sum=0
while read -r name _; do
  secs=0 v=$(verdict "$name")
  [ -f "$stage/status/$name" ] && read -r _ secs <"$stage/status/$name"
  sum=$((sum + secs))
  printf 'test32: %-30s %8s %11s  %s\n' "$name" "$secs" "$(units "$secs")" "${v:-no verdict}"
done < <(grep -vE '^[[:space:]]*(#|$)' "$list")
printf 'test32: %-30s %8s %11s\n' "(programs added up)" "$sum" "$(units "$sum")"
printf 'test32: %-30s %8s %11s  status %s\n' "(32-bit suite, boots included)" "$took" "$(units "$took")" "$rc"
exit "$rc"
