#!/usr/bin/env bash
# Static checks of the 32-bit binaries: PE32 for i386, imports from Windows
# system DLLs only, every import slot either filled by the loader or
# pointing into the image (a delay-load slot left 0 kills the first call),
# and frame-based exception handlers of the image acceptable to the loader
# (no NO_SEH mark, no SafeSEH table).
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

u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }

# Dvardek's fault containment, and the stand-in's own handlers, register
# handlers of their image on the thread's exception chain. The loader refuses
# every such handler in an image marked NO_SEH, and every one missing from a
# SafeSEH table when the load-configuration directory carries one (MinGW
# writes neither today). Prints why the image fails, or nothing.
seh_refusal() {  # file, objdump -p text
  local f=$1 dump=$2 chars rva size base vma secsize fileoff off= n table
  chars=$(sed -n 's/^DllCharacteristics[[:space:]]*\([0-9a-fA-F]*\).*/\1/p' <<<"$dump")
  if (( 0x${chars:-0} & 0x400 )); then echo "marked NO_SEH: the fault guard's handler would be refused"; return; fi
  read -r rva size < <(sed -n 's/^Entry a \([0-9a-fA-F]*\) \([0-9a-fA-F]*\) Load Configuration Directory.*/\1 \2/p' <<<"$dump")
  (( 0x${size:-0} != 0 )) || return 0
  base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\).*/\1/p' <<<"$dump")
  # The section holding the directory gives its file offset.
  while read -r _ _ secsize vma _ fileoff _; do
    if (( 0x$base + 0x$rva >= 0x$vma && 0x$base + 0x$rva < 0x$vma + 0x$secsize )); then
      off=$(( 0x$fileoff + 0x$base + 0x$rva - 0x$vma ))
    fi
  done < <($objdump -h "$f" | grep -E '^ +[0-9]+ ')
  [ -n "$off" ] || { echo "load-configuration directory outside every section"; return; }
  # IMAGE_LOAD_CONFIG_DIRECTORY32: Size at 0, SEHandlerTable at 0x40, SEHandlerCount at 0x44.
  n=$(u32 "$f" "$off")
  (( n >= 0x48 )) || return 0
  table=$(u32 "$f" $((off + 0x40)))
  (( table == 0 )) || echo "load-configuration directory with a SafeSEH table ($(u32 "$f" $((off + 0x44))) handlers): the fault guard's handler would be refused"
}

# The handler check must still see what it exists for: an image linked
# --no-seh, and one whose load-configuration directory names a SafeSEH table
# (ld writes none by itself: the directory entry is set by hand).
printf 'int main(void) { return 0; }\n' >"$fixture/plain.c"
i686-w64-mingw32-gcc -O2 -Wl,--no-seh -o "$fixture/noseh.exe" "$fixture/plain.c"
printf '%s\n' '#include <windows.h>' 'static DWORD handlers[1] = {0x1000};' \
  'const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {.Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),' \
  '  .SEHandlerTable = (DWORD)(ULONG_PTR)handlers, .SEHandlerCount = 1};' 'int main(void) { return 0; }' \
  >"$fixture/safeseh.c"
i686-w64-mingw32-gcc -O2 -o "$fixture/safeseh.exe" "$fixture/safeseh.c"
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
lc_rva=$(( 0x$(i686-w64-mingw32-nm "$fixture/safeseh.exe" | sed -n 's/^\([0-9a-fA-F]*\) R __load_config_used$/\1/p') - 0x400000 ))
pe=$(u32 "$fixture/safeseh.exe" 60)
# Data directory 10 (load configuration) of the PE32 optional header.
printf "$(le32 $lc_rva)$(le32 0x48)" | dd of="$fixture/safeseh.exe" bs=1 seek=$((pe + 24 + 96 + 80)) conv=notrunc status=none
for probe in noseh safeseh; do
  if [ -z "$(seh_refusal "$fixture/$probe.exe" "$($objdump -p "$fixture/$probe.exe")")" ]; then
    echo "FAIL the exception handler check passes $probe.exe, whose handlers the loader refuses"
    exit 1
  fi
done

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
  refusal=$(seh_refusal "$f" "$dump")
  [ -z "$refusal" ] || { echo "FAIL $f: $refusal"; this=1; }
  [ $this -ne 0 ] || echo "ok   $(basename "$f"): PE32 i386, system imports only, every import slot filled or in the image, exception handlers acceptable"
  fail=$((fail | this))
done
exit $fail
