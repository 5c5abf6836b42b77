#!/usr/bin/env bash
# Coverage-guided fuzzing of the decoders that read outside input (fuzz/),
# on the 64-bit build under 64-bit Wine.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [--only TARGET] [--bench]
#   scripts/fuzz.sh --replay TARGET FILE
#
# Installs clang-14 and lld-14 when missing, fetches libFuzzer's sources (the
# compiler-rt of Debian's own llvm-toolchain-14 source package, through a
# private apt configuration: the machine's apt set-up is not touched) and
# builds the runtime once into the cache folder ($DVK_FUZZ_CACHE, else
# ~/.cache/dvardek/libfuzzer), builds the GCC archives (build/win64) and the
# targets (build/fuzz), then runs every target for N seconds (20 unless told),
# J at a time. Fails on a crash, a broken rule, a hang (-timeout) or the memory
# limit (-rss_limit_mb): the input stays under build/fuzz/run/<target>/ and
# the command that replays it is printed. DVK_FUZZ_BUILD names another build
# folder (a long run beside the short ones). --bench prints, per target, runs,
# runs per second, coverage (cov/ft) and corpus size.
set -euo pipefail
# The whole script is one block, read before it runs: a long run is not
# thrown off by an edit of this file meanwhile.
{
cd "$(dirname "$0")/.."
root=$PWD

seconds=20 jobs=4 only="" bench=0 replay=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --bench) bench=1; shift ;;
    --replay) replay=("$2" "$3"); shift 3 ;;
    *) echo "fuzz: unknown argument $1" >&2; exit 2 ;;
  esac
done

# Limits of every run: an input that takes longer than this is a hang, a
# process that grows beyond this a fault.
timeout_s=25 rss_mb=1024 max_len=8192
build=${DVK_FUZZ_BUILD:-$root/build/fuzz}
build=$(mkdir -p "$build" && cd "$build" && pwd)
cache=${DVK_FUZZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dvardek/libfuzzer}

# Quiet unless it fails.
quiet() {
  local log rc=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then cat "$log" >&2; echo "fuzz: failed: $*" >&2; fi
  rm -f "$log"
  return "$rc"
}

# --- the compiler -----------------------------------------------------------
tools=(clang-14 lld-14 llvm-14)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# --- the runtime, once per clang version ------------------------------------
version=$(dpkg-query -W -f='${source:Version}' clang-14)
runtime=$cache/libFuzzer-${version//:/_}.a
build_runtime() {
  local work=$cache/work apt=$cache/work/apt src
  rm -rf "$work"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$work/obj"
  # Debian's own archive as the only source, in files of our own.
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt/sources.list"
  local opts=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  echo "fuzz: fetching libFuzzer's sources (llvm-toolchain-14 $version)"
  quiet apt-get "${opts[@]}" update
  (cd "$work" && quiet apt-get "${opts[@]}" source --download-only "llvm-toolchain-14=$version")
  # Only the fuzzer's folder of the source tree is unpacked.
  tar -xJf "$work"/llvm-toolchain-14_*.orig.tar.xz -C "$work" --wildcards '*/compiler-rt/lib/fuzzer/*'
  src=$(echo "$work"/llvm-toolchain-14_*/compiler-rt/lib/fuzzer)
  local gcc=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
  # -fms-extensions: the Windows sources place their counters' bounds with
  # __declspec(allocate), which clang takes only with it.
  local flags=(--target=x86_64-w64-mingw32 -nostdinc++ -isystem "$gcc/include/c++"
    -isystem "$gcc/include/c++/x86_64-w64-mingw32" -isystem "$gcc/include/c++/backward"
    -O2 -std=c++17 -fno-autolink -fms-extensions -w)
  echo "fuzz: building the runtime"
  local pids=() f
  for f in "$src"/Fuzzer*.cpp; do
    clang++-14 "${flags[@]}" -c "$f" -o "$work/obj/$(basename "$f" .cpp).o" & pids+=($!)
  done
  for f in "${pids[@]}"; do wait "$f"; done
  llvm-ar-14 rcs "$runtime.tmp" "$work"/obj/*.o
  mv "$runtime.tmp" "$runtime"
  rm -rf "$work"
}
mkdir -p "$cache"
(
  flock 9
  [ -f "$runtime" ] || build_runtime
) 9>"$cache/.lock"

# --- the targets ------------------------------------------------------------
if [ ! -f build/win64/build.ninja ]; then quiet cmake --preset win64; fi
quiet cmake --build --preset win64 --target dvk_core dvk_owner_tree
if [ ! -f "$build/build.ninja" ]; then
  quiet cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-clang-x86_64.cmake" \
    -DDVK_FUZZ_RUNTIME="$runtime" -DDVK_GCC_BUILD="$root/build/win64"
fi
quiet cmake -DDVK_FUZZ_RUNTIME="$runtime" "$build"
quiet cmake --build "$build"

source scripts/wine-env.sh "$build"
dvk_keep_server
trap 'dvk_stop_server' EXIT

if [ ${#replay[@]} -gt 0 ]; then
  # The input alone, once: the target says which rule broke, or crashes again.
  file=$(realpath "${replay[1]}")
  cd "$(dirname "$file")"
  exec "$DVK_WINE" "$build/bin/${replay[0]}.exe" "$(basename "$file")"
fi

targets=()
for t in "$build"/bin/fuzz_*.exe; do
  t=$(basename "$t" .exe)
  if [ -z "$only" ] || [ "$t" = "$only" ]; then targets+=("$t"); fi
done

# One target: its corpus is the build folder's, seeded from the repository's.
run_one() {
  local t=$1 dir=$build/run/$1 rc=0
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-* "$dir"/slow-unit-* "$dir/status"
  if [ -d "fuzz/corpus/$t" ]; then cp -n fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null || true; fi
  # Relative paths: Wine reads them against its own view of the folder.
  (cd "$dir" && "$DVK_WINE" "$build/bin/$t.exe" -max_total_time="$seconds" -timeout="$timeout_s" \
    -rss_limit_mb="$rss_mb" -max_len="$max_len" -print_final_stats=1 -artifact_prefix=./ corpus \
    >log.txt 2>&1) || rc=$?
  echo "$rc" >"$dir/status"
}

if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no target${only:+ named $only}" >&2; exit 1; fi
echo "fuzz: ${#targets[@]} targets, $seconds s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

failed=0
if [ "$bench" = 1 ]; then
  printf '| %-22s | %12s | %8s | %6s | %7s | %14s | %7s |\n' target runs runs/s cov ft corpus "rss MB"
  printf '|%s|%s|%s|%s|%s|%s|%s|\n' ------------------------ -------------- ---------- -------- --------- \
    ---------------- ---------
fi
for t in "${targets[@]}"; do
  dir=$build/run/$t
  rc=$(cat "$dir/status" 2>/dev/null || echo "none: the run was stopped")
  artifact=$(ls "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* "$dir"/leak-* 2>/dev/null | head -n 1 || true)
  if [ "$rc" != 0 ] || [ -n "$artifact" ]; then
    failed=1
    echo "fuzz: $t FAILED (status $rc); its output: $dir/log.txt"
    grep -E 'rule broken|ERROR: libFuzzer|SUMMARY' "$dir/log.txt" | head -n 5 | sed 's/^/    /'
    if [ -n "$artifact" ]; then
      echo "    input: $artifact"
      echo "    replay: ${DVK_FUZZ_BUILD:+DVK_FUZZ_BUILD=$DVK_FUZZ_BUILD }bash scripts/fuzz.sh --replay $t ${artifact#"$root"/}"
    fi
    continue
  fi
  last=$(grep -E '^#[0-9]+.*cov: ' "$dir/log.txt" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log.txt")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/log.txt")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
  if [ "$bench" = 1 ]; then
    printf '| %-22s | %12s | %8s | %6s | %7s | %14s | %7s |\n' "$t" "$runs" "$rate" "$cov" "$ft" "$corp" "$rss"
  else
    echo "fuzz: $t ok: $runs runs, $rate/s, cov $cov, ft $ft, corpus $corp"
  fi
done
exit "$failed"
}
