#!/usr/bin/env bash
# Every benchmark, each figure beside the floor measured in the same run, and
# a summary table at the end. Figures are printed, never judged: the exit code
# is non-zero only when a benchmark cannot run. Run it on a quiet machine.
#
#   bash scripts/bench.sh [64-bit build folder, default build/win64] [32-bit build folder, default build/win32]
#
# BENCH_SOAK_COUNT (default 100000) sets the number of requests of the soak;
# BENCH_TREE_LARGE (default 100000) the files of the large tree of bench_tree.
set -euo pipefail
cd "$(dirname "$0")/.."

build64=${1:-build/win64}
build32=${2:-build/win32}
soak=${BENCH_SOAK_COUNT:-100000}
tree_large=${BENCH_TREE_LARGE:-100000}

bash scripts/bootstrap.sh
cmake --preset win64 -B "$build64" >/dev/null
source scripts/wine-env.sh "$build64"
trap dvk_stop_server EXIT
dvk_keep_server
cmake --build "$build64" --target bench_request bench_oneshot bench_soakmem bench_trace bench_tree
cmake --preset win32 -B "$build32" >/dev/null
cmake --build "$build32" --target Dvardek bench_oneshot bench_request

results=$(mktemp)
trap 'rm -f "$results"; dvk_stop_server' EXIT
bench() {
  echo
  "$DVK_WINE" "$build64/bin/$1.exe" "${@:2}" </dev/null | tr -d '\r' | tee -a "$results" | grep -v '^RESULT|'
}

bench bench_request
bench bench_oneshot
bench bench_soakmem --count "$soak"
bench bench_trace
bench bench_tree --large "$tree_large"
# The shipped 32-bit build, in the emulated PC (scripts/run32): the one-shot
# and request ratios. Emulation slows Dvardek and its floor alike.
echo
echo "== 32-bit build in the emulated i386 PC (scripts/run32)"
bash scripts/run32/prepare.sh >/dev/null
stage=$(mktemp -d)
trap 'rm -rf "$results" "$stage"; dvk_stop_server' EXIT
cp -r "$build32/bin" "$stage/bin"
bash scripts/run32/run.sh -o "$build32/run32-bench" -t 3600 scripts/run32/bench.sh "$stage/bin" \
  | tr -d '\r' | sed -n '/^== run32: test start/,/^== run32: exit/p' | sed '1d;$d' \
  | sed 's/^RESULT|/RESULT|32-bit emulated: /' | tee -a "$results" | grep -v '^RESULT|'

echo
bash bench/size/exe-size.sh "$build32/bin/Dvardek.exe" | tee -a "$results" | grep -v '^RESULT|'

echo
echo "== Summary (ratio: Dvardek / floor in time per operation; for the soak, after N / after 10; for the tree, see its lines)"
row='%-40s %14s %14s %-8s %-11s %7s %6s  %s\n'
printf "$row" figure Dvardek reference unit "ref. is" ratio goal met
sed -n 's/^RESULT|//p' "$results" | while IFS='|' read -r label measured reference unit ratio goal refname; do
  met=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r != "nan" && r + 0 <= g + 0) ? "yes" : "NO" }')
  printf "$row" "${label% (*}" "$measured" "$reference" "$unit" "$refname" "$ratio" "$goal" "$met"
done
echo "(the trace benchmark prints its own figures above)"
