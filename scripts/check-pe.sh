#!/usr/bin/env bash
# Static checks of the 32-bit binaries: PE32 for i386, imports from Windows
# system DLLs only, and every import slot either filled by the loader or
# pointing into the image (a delay-load slot left 0 kills the first call).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|msvcrt|ws2_32|version|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

# The slot check must still see the fault it exists for: a USER32 call
# through an import library made by this toolchain's dlltool -y.
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
printf 'LIBRARY USER32.dll\nEXPORTS\nMessageBeep@4\n' >"$fixture/user32.def"
printf '#include <windows.h>\nint main(void) { return MessageBeep(0) ? 0 : 1; }\n' >"$fixture/probe.c"
i686-w64-mingw32-dlltool -k -d "$fixture/user32.def" -y "$fixture/libuser32_delay.a"
i686-w64-mingw32-gcc -O2 -o "$fixture/probe.exe" "$fixture/probe.c" "$fixture/libuser32_delay.a" -ldelayimp
if python3 "$here/check-import-slots.py" "$fixture/probe.exe" >"$fixture/out.txt"; then
  echo "FAIL check-import-slots.py passes a delay-loaded import whose slot the loader never fills:"
  cat "$fixture/out.txt"
  exit 1
fi

fail=0
shopt -s nullglob
files=("$bin"/*.exe "$bin"/*.dll)
[ ${#files[@]} -gt 0 ] || { echo "check-pe: nothing to check in $bin" >&2; exit 1; }
for f in "${files[@]}"; do
  dump=$($objdump -p "$f")
  this=0
  grep -q 'file format pei-i386' <<<"$dump" || { echo "FAIL $f: not a PE32 i386 image"; this=1; }
  grep -qE '^Magic[[:space:]]+010b' <<<"$dump" || { echo "FAIL $f: optional header is not PE32"; this=1; }
  while read -r dll; do
    [[ ${dll,,} =~ $system_dlls ]] || { echo "FAIL $f: imports $dll"; this=1; }
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  slots=$(python3 "$here/check-import-slots.py" "$f") || { echo "$slots" | grep FAIL; this=1; }
  [ $this -ne 0 ] || echo "ok   $(basename "$f"): PE32 i386, system imports only, every import slot filled or in the image"
  fail=$((fail | this))
done
exit $fail
