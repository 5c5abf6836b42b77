#!/usr/bin/env bash
# Compiles the Delphi samples and the client unit they use with Free Pascal in
# Delphi mode for win32 and win64, warnings as errors (but for the note on
# each AnsiString that Free Pascal's own RTL hands a UTF-16 program), and
# checks that Free Pascal lays the client's records out at the sizes the
# interop check proved against the SDK. The win64 programs are left in
# <out>/win64 for the test that runs it.
#
#   delphi-sample.sh <client.pas> <out folder> <sample.dpr>...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
client=$1
out=$2
shift 2
fpc=$(bash "$here/../../scripts/fpc-win.sh")
version=$(fpc -iV)
for target in win32 win64; do
  if [ $target = win32 ]; then
    compiler=$fpc/bin/ppc386 units=$fpc/units/i386-win32 width=4
  else
    compiler=/usr/lib/x86_64-linux-gnu/fpc/$version/ppcx64 units=$fpc/units/x86_64-win64 width=8
  fi
  mkdir -p "$out/$target"
  flags=(-n -T$target -Mdelphi -Sew -vm4104 -Fu"$units" -Fu"$(dirname "$client")" -FE"$out/$target"
    -FU"$out/$target")
  for sample in "$@"; do
    "$compiler" "${flags[@]}" "$sample"
  done
  python3 "$here/check_samples.py" pascal-sizes $width "$client" "$out/$target/InteropSizes.pas"
  "$compiler" "${flags[@]}" -Cn "$out/$target/InteropSizes.pas"
done
