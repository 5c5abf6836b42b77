#!/usr/bin/env bash
# The whole set-up and every test, on a fresh Debian 12 machine or an old one:
# installs what is missing, builds both presets, runs every test of the
# 64-bit twin under 64-bit Wine one at a time, runs the 32-bit suite on the
# shipped build in the emulated i386 PC, checks the shipped 32-bit binaries
# and every relative link of the Markdown files, then packs and checks the
# release package. Prints each stage's time as it
# ends and a table of them all at the end.
#
# The emulated PC is the long part, so it starts as early as it can: its
# preparation runs beside the 32-bit build, and the 32-bit suite beside the
# 64-bit build, the 64-bit tests and the package checks. Its lines come
# prefixed with "[32-bit] ". The fuzz targets (scripts/fuzz.sh) run beside the
# 64-bit tests, their lines prefixed with "[fuzz] ".
set -euo pipefail
set -m   # each job in the background its own process group, so that it can be stopped whole
cd "$(dirname "$0")/.."

times=$(mktemp)
t0=$(date +%s)
stage() {  # name command...: runs the command, records its time and status
  local name=$1 s rc=0
  shift
  s=$(date +%s)
  "$@" || rc=$?
  printf '%s\t%s\t%s\n' "$name" "$(( $(date +%s) - s ))" "$rc" >>"$times"
  echo "== stage $name: $(( $(date +%s) - s )) s, status $rc"
  return "$rc"
}
summary() {
  echo "== stages (seconds; the 32-bit stages run beside the others):"
  awk -F'\t' '{ printf "   %-34s %6d  %s\n", $1, $2, ($3 == 0 ? "ok" : "status " $3) }' "$times"
  printf '   %-34s %6d\n' "whole test command" "$(( $(date +%s) - t0 ))"
  rm -f "$times"
}
pids=()
finish() {
  local rc=$?
  set +m   # no job notices in the table
  for p in ${pids[@]+"${pids[@]}"}; do kill -- -"$p" 2>/dev/null || true; done
  dvk_stop_server 2>/dev/null || true
  summary
  exit "$rc"
}
trap finish EXIT

stage "bootstrap (apt)" bash scripts/bootstrap.sh
# Every relative link of the Markdown files, the check first proving itself.
stage "Markdown links" bash -c '/usr/bin/python3 tests/docs/check_links.py selftest && /usr/bin/python3 tests/docs/check_links.py'
# The guest's cache (its apt, unpacking, and its first boot) needs no build.
{ stage "32-bit guest preparation" bash scripts/run32/prepare.sh 2>&1 | sed -u 's/^/[32-bit] /'; } &
prepare=$!
pids+=("$prepare")
stage "configure" bash -c 'cmake --preset win64 >/dev/null && cmake --preset win32 >/dev/null'
stage "32-bit build" cmake --build --preset win32
wait "$prepare" || { echo "test: the emulated PC's preparation failed"; exit 1; }
# The 32-bit suite (scripts/run32/suite.list) on the shipped build.
{ stage "32-bit suite (emulated PC)" bash scripts/test32.sh build/win32 2>&1 | sed -u 's/^/[32-bit] /'; } &
suite=$!
pids+=("$suite")

# One Wine prefix and one long-lived wineserver for the 64-bit tests.
source scripts/wine-env.sh build/win64
dvk_keep_server
# The build yields to the emulated PC, whose suite is the long part; the
# tests do not, their time-outs are set for a machine of their own.
stage "64-bit build" nice -n 10 cmake --build --preset win64
# The fuzz targets, about 20 s each, beside the tests: their own build folder
# and Wine prefix (build/fuzz), two at a time, yielding like the build.
{ stage "fuzz targets (20 s each)" nice -n 10 bash scripts/fuzz.sh --seconds 20 --jobs 2 2>&1 | sed -u 's/^/[fuzz] /'; } &
fuzz=$!
pids+=("$fuzz")
stage "64-bit tests (ctest)" ctest --preset win64
dvk_stop_server
# The static checks of the shipped images (each first proves itself on a
# fixture image), the release package and its checks: see cmake/Package.cmake.
rm -f dist/Dvardek-*-win32.zip
stage "package checks" ctest --test-dir build/win32 -L package --output-on-failure
wait "$fuzz" || { echo "test: a fuzz target failed (its input and the command that replays it are above)"; exit 1; }
wait "$suite" || { echo "test: the 32-bit suite failed"; exit 1; }
pids=()
