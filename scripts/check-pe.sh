#!/usr/bin/env bash
# Static checks of the shipped 32-bit binaries (they cannot run here):
# PE32 for i386, and imports from Windows system DLLs only.
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|msvcrt|ws2_32|version|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

fail=0
shopt -s nullglob
files=("$bin"/*.exe "$bin"/*.dll)
[ ${#files[@]} -gt 0 ] || { echo "check-pe: nothing to check in $bin" >&2; exit 1; }
for f in "${files[@]}"; do
  dump=$($objdump -p "$f")
  grep -q 'file format pei-i386' <<<"$dump" || { echo "FAIL $f: not a PE32 i386 image"; fail=1; }
  grep -qE '^Magic[[:space:]]+010b' <<<"$dump" || { echo "FAIL $f: optional header is not PE32"; fail=1; }
  while read -r dll; do
    [[ ${dll,,} =~ $system_dlls ]] || { echo "FAIL $f: imports $dll"; fail=1; }
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  [ $fail -ne 0 ] || echo "ok   $(basename "$f"): PE32 i386, system imports only"
done
exit $fail
