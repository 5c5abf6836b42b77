#!/usr/bin/env bash
# Static checks of the shipped 32-bit binaries (they cannot run here):
# PE32 for i386, imports from Windows system DLLs only, and frame-based
# exception handlers of the image acceptable to the loader (SafeSEH, SEHOP).
set -euo pipefail
bin=${1:-build/win32/bin}
objdump=i686-w64-mingw32-objdump
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|msvcrt|ws2_32|version|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }

# Dvardek's fault containment, and the stand-in's own handlers, register
# handlers of their image on the thread's exception chain. The loader refuses
# every such handler in an image marked NO_SEH, and every one missing from a
# SafeSEH table when the load-configuration directory carries one (MinGW
# writes neither today). Prints why the image fails, or nothing.
seh_refusal() {  # file, objdump -p text
  local f=$1 dump=$2 chars rva size base vma off n table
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
  [ -n "${off:-}" ] || { echo "load-configuration directory outside every section"; return; }
  # IMAGE_LOAD_CONFIG_DIRECTORY32: Size at 0, SEHandlerTable at 0x40, SEHandlerCount at 0x44.
  n=$(u32 "$f" "$off")
  (( n >= 0x48 )) || return 0
  table=$(u32 "$f" $((off + 0x40)))
  (( table == 0 )) || echo "load-configuration directory with a SafeSEH table ($(u32 "$f" $((off + 0x44))) handlers): the fault guard's handler would be refused"
}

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
  refusal=$(seh_refusal "$f" "$dump")
  [ -z "$refusal" ] || { echo "FAIL $f: $refusal"; fail=1; }
  [ $fail -ne 0 ] || echo "ok   $(basename "$f"): PE32 i386, system imports only, exception handlers acceptable"
done
exit $fail
