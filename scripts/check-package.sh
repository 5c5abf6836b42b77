#!/usr/bin/env bash
# Static checks of the release package (its binaries cannot run here):
# the files it must hold; Dvardek.exe a PE32 i386 Windows GUI program that
# imports Windows system DLLs only, with its manifest (asInvoker,
# PerMonitorV2) and version resource; the other binaries PE32 with system
# imports only; the stand-in library's exports undecorated.
#
#   bash scripts/check-package.sh dist/Dvardek-<version>-win32.zip
set -euo pipefail
zip=${1:?usage: check-package.sh <zip>}
[ -f "$zip" ] || { echo "check-package: $zip not found" >&2; exit 1; }
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
cd "$(dirname "$0")/.."
objdump=i686-w64-mingw32-objdump
objcopy=i686-w64-mingw32-objcopy

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$zip" -d "$tmp/unpacked"

fail=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; fail=1; }

# One top folder, named as the zip.
name=$(basename "$zip" .zip)
root=$tmp/unpacked/$name
tops=$(find "$tmp/unpacked" -mindepth 1 -maxdepth 1 | wc -l)
if [ "$tops" -ne 1 ] || [ ! -d "$root" ]; then
  bad "$zip: expected one top folder $name"
  exit 1
fi

for f in Dvardek.exe dvardek-owner.exe README.md INTEGRATION.md \
         test-kit/FasooPackagerADK_DLL.dll test-kit/fsdpack.exe test-kit/README.md \
         'sample/#fsd.dat.oneshot.sample' 'sample/#fsd.dat.resident.sample'; do
  if [ -s "$root/$f" ]; then ok "$f present"; else bad "$f missing or empty"; fi
done
# The stand-in must never sit where Dvardek looks for its library.
for f in FasooPackagerADK_DLL.dll conf/FasooPackagerADK_DLL.dll; do
  [ ! -e "$root/$f" ] || bad "$f: the stand-in lies in Dvardek's library search path"
done
for f in "$root"/sample/*.sample; do
  missing=()
  for key in Trace TracePath FsDir Type OwnerX EncPath DecPath; do
    grep -q "\"$key\"[[:space:]]*:" "$f" || missing+=("$key")
  done
  if [ ${#missing[@]} -eq 0 ]; then ok "$(basename "$f"): every key"; else bad "$(basename "$f"): lacks ${missing[*]}"; fi
  if [ "$(head -c 3 "$f" | od -An -tx1 | tr -d ' ')" = efbbbf ]; then bad "$(basename "$f"): byte-order mark"; fi
done

# PE32 i386 and system imports only, for every binary (the shared allow-list).
bash scripts/check-pe.sh "$root" || bad "$name: a binary is not PE32 i386 with system imports only"
bash scripts/check-pe.sh "$root/test-kit" || bad "$name/test-kit: a binary is not PE32 i386 with system imports only"

exe=$root/Dvardek.exe
dump=$($objdump -p "$exe" 2>&1) || { bad "Dvardek.exe: not a 32-bit PE image"; dump=; }
if grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$dump"; then
  ok "Dvardek.exe: subsystem Windows GUI"
else
  bad "Dvardek.exe: subsystem is not Windows GUI (2)"
fi
# USER32 and GDI32 are bound at run time so a one-shot run never loads them;
# a call that bypasses support/Norva.LateBound.h brings an import back.
if grep -qiE '^[[:space:]]*DLL Name: (user32|gdi32)\.dll' <<<"$dump"; then
  bad "Dvardek.exe: imports USER32 or GDI32 (call it through support/Norva.LateBound.h)"
else
  ok "Dvardek.exe: USER32 and GDI32 not imported"
fi

# Resources: the manifest is UTF-8 text; the version block's key is UTF-16,
# readable once its NUL bytes are dropped.
$objcopy -O binary --only-section=.rsrc "$exe" "$tmp/rsrc.bin" 2>/dev/null || : >"$tmp/rsrc.bin"
if [ ! -s "$tmp/rsrc.bin" ]; then
  bad "Dvardek.exe: no .rsrc section"
else
  for text in asInvoker PerMonitorV2; do
    if grep -qaF "$text" "$tmp/rsrc.bin"; then ok "Dvardek.exe: manifest holds $text"; else bad "Dvardek.exe: manifest lacks $text"; fi
  done
  tr -d '\0' <"$tmp/rsrc.bin" >"$tmp/rsrc.txt"
  if grep -qaF VS_VERSION_INFO "$tmp/rsrc.txt"; then ok "Dvardek.exe: version resource"; else bad "Dvardek.exe: no version resource"; fi
  version=${name#Dvardek-}
  version=${version%-win32}
  if grep -qaF "$version" "$tmp/rsrc.txt"; then
    ok "Dvardek.exe: version resource names $version"
  else
    bad "Dvardek.exe: version resource does not name $version"
  fi
fi

# The owner resolves the stand-in's exports by their plain names.
lib=$root/test-kit/FasooPackagerADK_DLL.dll
expected=(WorkPackager_new WorkPackager_clear_all GetFileType_r GetFileTypeW_r SetOverWriteFlag GetFileHeader_r
          GetFileHeaderW_r DoExtract_r)
names=$($objdump -p "$lib" 2>/dev/null | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')
exports_ok=1
for n in "${expected[@]}"; do
  grep -qxF "$n" <<<"$names" || { bad "stand-in: export $n missing"; exports_ok=0; }
done
if grep -q '@' <<<"$names"; then bad "stand-in: decorated export(s): $(grep '@' <<<"$names" | tr '\n' ' ')"; exports_ok=0; fi
if [ "$(grep -c . <<<"$names")" -ne ${#expected[@]} ]; then
  bad "stand-in: expected ${#expected[@]} exports, found: $(tr '\n' ' ' <<<"$names")"; exports_ok=0
fi
[ $exports_ok -eq 0 ] || ok "stand-in: ${#expected[@]} undecorated exports"

if [ $fail -eq 0 ]; then echo "check-package: $(basename "$zip") passes"; else echo "check-package: $(basename "$zip") FAILED"; fi
exit $fail
