#!/usr/bin/env bash
# Static check of the stand-in packager library's 32-bit exports: the owner
# program resolves them by their plain names, so each must appear undecorated
# (no stdcall "Name@N") in the export table. The variants lack one export each,
# except the helper variant, which has all eight and imports its helper library.
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
all=(WorkPackager_new WorkPackager_clear_all GetFileType_r GetFileTypeW_r SetOverWriteFlag GetFileHeader_r
     GetFileHeaderW_r DoExtract_r)
declare -A lacks=([no-new]=WorkPackager_new [no-type]=GetFileType_r [helper]=)

fail=0
check() {  # file, name left out or ""
  local file=$1 missing=$2 dump names expected=() n
  if [ ! -f "$file" ]; then echo "FAIL $file: missing"; fail=1; return; fi
  dump=$($objdump -p "$file" 2>&1) || { echo "FAIL $file: not a 32-bit PE image"; fail=1; return; }
  # The name pointer table lists one export per line: "[   3] Name".
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' <<<"$dump")
  for n in "${all[@]}"; do [ "$n" = "$missing" ] || expected+=("$n"); done
  local ok=1
  for n in "${expected[@]}"; do
    grep -qxF "$n" <<<"$names" || { echo "FAIL $file: export $n missing"; ok=0; }
  done
  if grep -q '@' <<<"$names"; then
    echo "FAIL $file: decorated export(s): $(grep '@' <<<"$names" | tr '\n' ' ')"; ok=0
  fi
  if [ -n "$missing" ] && grep -qxF "$missing" <<<"$names"; then
    echo "FAIL $file: export $missing should be absent"; ok=0
  fi
  if [ "$(grep -c . <<<"$names")" -ne "${#expected[@]}" ]; then
    echo "FAIL $file: expected ${#expected[@]} exports, found: $(tr '\n' ' ' <<<"$names")"; ok=0
  fi
  if [ $ok -eq 1 ]; then echo "ok   $file: ${#expected[@]} undecorated exports"; else fail=1; fi
}

check "$bin/FasooPackagerADK_DLL.dll" ""
shopt -s nullglob
variants=("$bin"/standin-variants/*/FasooPackagerADK_DLL.dll)
[ ${#variants[@]} -gt 0 ] || { echo "FAIL $bin/standin-variants: no variants"; fail=1; }
for f in "${variants[@]}"; do
  v=$(basename "$(dirname "$f")")
  if [ -z "${lacks[$v]+x}" ]; then echo "FAIL $f: unknown variant $v"; fail=1; continue; fi
  check "$f" "${lacks[$v]}"
done
exit $fail
