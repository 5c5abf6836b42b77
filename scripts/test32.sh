#!/usr/bin/env bash
# The 32-bit suite: the shipped build (build/win32) runs in emulated i386 PCs
# (qemu-system-i386, 32-bit Wine 8.0), because these machines cannot run
# 32-bit code. Prepares the PC's cache on first use (scripts/run32), copies
# the build's binaries in, runs the programs of scripts/run32/suite.list and
# exits 0 only when every one of them passed. Expects build/win32 built.
#
# Two PCs of one virtual CPU each run at once, each with half of the list
# (taken in turns down the list, which runs longest first): a PC with two
# virtual CPUs spent twice the processor time on the same programs. The
# second PC starts once the first has booted.
#
# A program's verdict is final. Only when a PC itself dies are the programs
# it did not finish run again, in a fresh boot of that PC, at most three
# times (the guest kernel has oopsed in long runs, and boots on a loaded
# host stopped before /init until the kernel ran unrandomised: run.sh).
#
# RUN32_PCS: PCs at once (default 2); RUN32_LIST: another list to run
# (default scripts/run32/suite.list); RUN32_OUT: where the PCs' console logs
# and output go (default BUILD/run32-out, one folder per PC).
set -euo pipefail
set -m   # each PC's job a process group of its own, so that it can be stopped whole
cd "$(dirname "$0")/.."
build=${1:-build/win32}
list=${RUN32_LIST:-scripts/run32/suite.list}
out=${RUN32_OUT:-$build/run32-out}
pcs=${RUN32_PCS:-2}

bash scripts/run32/prepare.sh
stage=$(mktemp -d)
pids=()
trap 'set +m; for p in ${pids[@]+"${pids[@]}"}; do kill -- -"$p" 2>/dev/null || true; done; rm -rf "$stage"' EXIT
mkdir "$stage/bin" "$stage/status"
# Everything but the benchmarks: the tests start Dvardek.exe, the stand-in,
# its variants, fsdpack and the probes from their own folder.
(cd "$build/bin" && tar -cf - --exclude='bench_*' --exclude='bare-*' --exclude=oneshot-stripped --exclude=echo-window.exe .) \
  | tar -xf - -C "$stage/bin"
grep -vE '^[[:space:]]*(#|$)' "$list" >"$stage/list"
# Turns down the list: 1 2 2 1 1 2 2 1 ..., so neither PC gets all the long ones.
awk -v n="$pcs" '{ r = int((NR - 1) / n); i = (NR - 1) % n; print (r % 2 ? n - i : i + 1), $1 }' "$stage/list" >"$stage/assign"

# The verdicts of every boot, read from the status files the guest writes
# (scripts/run32/suite.sh): "<exit status> <seconds>", or "missing 0".
verdict() {  # name: passed, failed, or nothing when the program has no verdict yet
  local f=$stage/status/$1 rc
  [ -f "$f" ] || return 0
  read -r rc _ <"$f"
  if [ "$rc" = 0 ]; then echo passed; else echo failed; fi
}

pc() {  # number: boots PC <number> with its part of the list, again while it dies
  local i=$1 o=$out/pc$1 b=$stage/pc$1 boot rc name
  mkdir -p "$o" "$b" && cp -al "$stage/bin" "$b/bin"
  awk -v i="$i" 'NR == FNR { if ($1 == i) mine[$2] = 1; next } ($1 in mine)' "$stage/assign" "$stage/list" >"$b/bin/suite.list"
  for boot in 1 2 3 4; do
    rc=0
    rm -rf "$o/out"
    bash scripts/run32/run.sh -o "$o" -t 5400 -c 1 scripts/run32/suite.sh "$b/bin" 2>&1 | sed -u "s/^/[pc$i] /" || rc=${PIPESTATUS[0]}
    if [ -d "$o/out/status" ]; then cp -r "$o/out/status/." "$stage/status/"; fi
    # The first boot's yardstick measures the PC for its whole part.
    [ -f "$stage/yardstick.$i" ] || cp "$o/out/yardstick" "$stage/yardstick.$i" 2>/dev/null || true
    local failed=() rest=()
    while read -r name _; do
      case $(verdict "$name") in
        passed) ;;
        failed) failed+=("$name") ;;
        *) rest+=("$name") ;;
      esac
    done <"$b/bin/suite.list"
    [ ${#failed[@]} -eq 0 ] || echo "test32: pc$i: failed: ${failed[*]}"
    [ ${#rest[@]} -gt 0 ] || return 0
    # Only a PC that died leaves programs without a verdict; they run again
    # in a fresh boot. A program's verdict is final.
    if [ "$rc" -ne 125 ]; then
      echo "test32: pc$i: the suite ended (status $rc) without a verdict for: ${rest[*]}"
      return 0
    fi
    if [ "$boot" -eq 4 ]; then
      echo "test32: pc$i died in all four boots; no verdict for: ${rest[*]}"
      return 0
    fi
    printf '%s\n' "${rest[@]}" >"$b/rest"
    awk 'NR == FNR { rest[$1] = 1; next } ($1 in rest)' "$b/rest" "$b/bin/suite.list" >"$b/rest.list"
    mv "$b/rest.list" "$b/bin/suite.list"
    echo "test32: pc$i died (boot $boot); again with: ${rest[*]}"
  done
}

start=$(date +%s)
rm -rf "$out" && mkdir -p "$out"
for i in $(seq "$pcs"); do
  pc "$i" &
  pids+=($!)
  # Boots that start together on a busy machine came up less often.
  [ "$i" -eq "$pcs" ] || until grep -qs 'guest up\|qemu ended' "$out/pc$i/console.log" || ! kill -0 "${pids[-1]}"; do sleep 1; done
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()

# Every program's time, in seconds and in yardsticks (ten starts of a program
# that does nothing, timed in the PC that ran it), and the whole suite's.
took=$(( $(date +%s) - start ))
rc=0 sum=0 usum=0
printf 'test32: %-30s %3s %8s %11s  %s\n' program pc seconds yardsticks verdict
while read -r i name; do
  secs=0 v=$(verdict "$name") yard=$(cat "$stage/yardstick.$i" 2>/dev/null || echo 0)
  [ -f "$stage/status/$name" ] && read -r _ secs <"$stage/status/$name"
  [ "$v" = passed ] || rc=1
  u=$(awk "BEGIN{ if ($yard > 0) printf \"%.1f\", $secs/$yard }")
  sum=$((sum + secs)) usum=$(awk "BEGIN{ print $usum + ${u:-0} }")
  printf 'test32: %-30s %3s %8s %11s  %s\n' "$name" "$i" "$secs" "$u" "${v:-no verdict}"
done <"$stage/assign"
yards=$(cat "$stage"/yardstick.* 2>/dev/null | awk '{ s += $1; n++ } END { if (n) printf "%.1f", s / n }')
echo "test32: yardstick (ten starts of yardstick.exe): ${yards:-none} s (mean of the PCs)"
printf 'test32: %-34s %8s %11s\n' "(programs added up)" "$sum" "$usum"
printf 'test32: %-34s %8s %11s  status %s\n' "(32-bit suite, boots included)" "$took" \
  "$(awk "BEGIN{ if (\"$yards\" + 0 > 0) printf \"%.1f\", $took/$yards }")" "$rc"
exit "$rc"
