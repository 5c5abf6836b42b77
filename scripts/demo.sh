#!/usr/bin/env bash
# Dvardek at work, from a fresh machine: builds Dvardek, the stand-in packager
# library, its document tool and the owner tool, protects two sample documents
# and decrypts them in each of Dvardek's ways of running (a parameter file,
# the command line, a resident session with requests), printing every result,
# the trace logs and a comparison of each decrypted copy with its original;
# then decrypts a small folder tree with dvardek-owner tree, twice.
# Exit code non-zero when a run does not give the result it should.
#
#   bash scripts/demo.sh [build folder, default build/win64] [demo folder, default build/demo]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/win64}
demo=${2:-build/demo}

bash scripts/bootstrap.sh
cmake --preset win64 -B "$build" >/dev/null
source scripts/wine-env.sh "$build"
trap dvk_stop_server EXIT
dvk_keep_server
cmake --build "$build" --target Dvardek fasoo_standin fsdpack dvardek-owner

bin=$(cd "$build/bin" && pwd)
rm -rf "$demo"
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)

# Wine sees the whole Unix tree as drive Z:.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
owner() { "$DVK_WINE" "$bin/dvardek-owner.exe" "$@" </dev/null; }
fsdpack() { "$DVK_WINE" "$bin/fsdpack.exe" "$@" </dev/null; }

failures=0
fail() { echo "  FAILED: $*"; failures=$((failures + 1)); }

# Dvardek beside its packager library and its default packager folder.
cp "$bin/Dvardek.exe" "$bin/FasooPackagerADK_DLL.dll" "$demo/"
mkdir -p "$demo/fsdinitg" "$demo/plain" "$demo/protected" "$demo/out" "$demo/logs"
exe=$(winpath "$demo/Dvardek.exe")

echo "== Sample documents in $demo"
text="$demo/plain/안내문.txt"
printf '%s\r\n' "파수DRM 복호화 데모" "보호된 문서가 평문으로 돌아옵니다." "Dvardek demo: 한글과 English가 섞인 글." >"$text"
binary="$demo/plain/sample.bin"
: >"$binary"
for _ in 1 2 3 4; do
  for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done >>"$binary"
done
for f in "$text" "$binary"; do
  fsdpack "$(winpath "$f")" "$(winpath "$demo/protected/$(basename "$f")")"
  echo "  protected $(basename "$f") ($(stat -c %s "$f") bytes)"
done

# Prints a log file (UTF-8, CR LF) indented; a run without log says so.
show_log() {
  if [ -f "$1" ]; then
    sed 's/\r$//; s/^/  | /' "$1"
  else
    echo "  | (no trace log)"
  fi
}

# compare <original> <decrypted copy>: prints same, DIFFERENT or missing.
compare() {
  local name
  name=$(basename "$2")
  if [ ! -f "$2" ]; then
    echo "  $name: missing"; fail "$name was not written"
  elif cmp -s "$1" "$2"; then
    echo "  $name: same"
  else
    echo "  $name: DIFFERENT"; fail "$name differs from $(basename "$1")"
  fi
}

# run_owner <args>: runs the owner tool into $out and prints what it said.
run_owner() {
  out=$(owner "$@") || fail "dvardek-owner $1 ended with code $?"
  sed 's/^/  /' <<<"$out"
}

# expect <label> <wanted> <output of the owner tool> <key>: checks one line
# (its first word: a request's answer is followed by its name).
expect() {
  local got
  got=$(sed -n "s/^$4=//p" <<<"$3" | head -n 1 | cut -d' ' -f1)
  [ "$got" = "$2" ] || fail "$1: got ${got:-nothing}, expected $2"
}

echo
echo "== One-shot run from a parameter file"
# Only this run's parameter file counts: the prefix is the tests' too, and a
# test that kills an owner before Dvardek reads its file leaves one there.
started=$(mktemp)
run_owner oneshot --exe "$exe" \
  --enc "$(winpath "$demo/protected/안내문.txt")" --dec "$(winpath "$demo/out/oneshot-안내문.txt")" \
  --trace "$(winpath "$demo/logs/oneshot.log")"
expect "one-shot" 0 "$out" exit
# The owner tool writes each parameter file in its private folder and passes
# it with /p; Dvardek deletes it as soon as it has read it.
private=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/dvardek-owner)
left=$(find "$private" -maxdepth 1 -name 'fsd-*.json' -newer "$started" 2>/dev/null | head -n 1)
rm -f "$started"
if [ -n "$left" ]; then
  fail "a parameter file was left behind in $private"
elif [ -e "$demo/#fsd.dat" ]; then
  fail "a parameter file was left beside the executable"
else
  echo "  parameter file (in the owner tool's private folder) consumed"
fi
echo "  trace log:"
show_log "$demo/logs/oneshot.log"
compare "$text" "$demo/out/oneshot-안내문.txt"

echo
echo "== One-shot run from the command line (no trace log: lines go to the debugger output only)"
run_owner cmdline --exe "$exe" \
  --enc "$(winpath "$demo/protected/sample.bin")" --dec "$(winpath "$demo/out/cmdline-sample.bin")"
expect "command line" 0 "$out" exit
compare "$binary" "$demo/out/cmdline-sample.bin"

echo "  with a wrong access code nothing is decrypted:"
run_owner cmdline --exe "$exe" --code "wrong-code" \
  --enc "$(winpath "$demo/protected/sample.bin")" --dec "$(winpath "$demo/out/refused-sample.bin")"
expect "refused code" 0 "$out" exit
if [ -e "$demo/out/refused-sample.bin" ]; then fail "a refused run wrote a file"; else echo "  refused-sample.bin: not written"; fi

echo
echo "== Resident session: four requests, two of them failing on purpose, then the owner lets go of its mutex"
echo "   1 $(basename "$text") -> 10   2 sample.bin -> 10   3 a plain, unprotected file -> 20   4 a missing file -> 21"
run_owner resident --exe "$exe" --trace "$(winpath "$demo/logs/resident.log")" \
  --request "$(winpath "$demo/protected/안내문.txt")" "$(winpath "$demo/out/resident-안내문.txt")" \
  --request "$(winpath "$demo/protected/sample.bin")" "$(winpath "$demo/out/resident-sample.bin")" \
  --request "$(winpath "$binary")" "$(winpath "$demo/out/resident-plain.bin")" \
  --request "$(winpath "$demo/protected/없는문서.doc")" "$(winpath "$demo/out/resident-missing.doc")"
expect "request 1" 10 "$out" "request 1: result"
expect "request 2" 10 "$out" "request 2: result"
expect "request 3" 20 "$out" "request 3: result"
expect "request 4" 21 "$out" "request 4: result"
expect "resident end" 99 "$out" exit
echo "  trace log:"
show_log "$demo/logs/resident.log"
compare "$text" "$demo/out/resident-안내문.txt"
compare "$binary" "$demo/out/resident-sample.bin"
for f in resident-plain.bin resident-missing.doc; do
  if [ -e "$demo/out/$f" ]; then fail "failed request wrote $f"; else echo "  $f: not written"; fi
done

echo
echo "== A folder tree: dvardek-owner tree over a nested Korean tree of protected and plain files, one failing on purpose"
tree="$demo/tree"
mkdir -p "$tree/계약서/2024" "$tree/메모"
fsdpack "$(winpath "$text")" "$(winpath "$tree/계약서/2024/계약서-001.txt")"
fsdpack "$(winpath "$binary")" "$(winpath "$tree/계약서/견적서.bin")"
fsdpack "$(winpath "$text")" "$(winpath "$tree/계약서/손상.txt")" --fault av-extract
cp "$text" "$tree/메모/회의록.txt"
tree_run() {
  set +e
  out=$(owner tree --exe "$exe" --from "$(winpath "$tree")" --to "$(winpath "$demo/tree-out")" --jobs 2 \
    --report "$(winpath "$demo/tree-report.csv")" 2>&1)
  code=$?
  set -e
  sed 's/^/  /' <<<"$out"
  echo "  exit code $code (3: some files failed)"
  [ "$code" -eq 3 ] || fail "dvardek-owner tree ended with $code, expected 3"
}
tree_run
expect "tree" 2 "$(grep -o 'decrypted=[0-9]*' <<<"$out")" decrypted
echo "  three rows of the report:"
sed -n '2,4p' "$demo/tree-report.csv" | sed 's/\r$//; s/^/  | /'
compare "$text" "$demo/tree-out/계약서/2024/계약서-001.txt"
compare "$binary" "$demo/tree-out/계약서/견적서.bin"
compare "$text" "$demo/tree-out/메모/회의록.txt"
echo "  the same command again: what is done is skipped, the failed file is tried again"
tree_run
expect "tree again" 3 "$(grep -o 'skipped=[0-9]*' <<<"$out")" skipped

echo
if [ "$failures" -eq 0 ]; then
  echo "demo: every run gave the result it should"
else
  echo "demo: $failures check(s) FAILED"
  exit 1
fi
