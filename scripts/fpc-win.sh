#!/usr/bin/env bash
# Free Pascal for Windows targets, from Debian's packages: Debian ships the
# x86_64 compiler (which also targets win64) and the sources, but no Windows
# units and no i386 compiler. This builds, once per machine, the win64 units,
# an i386 cross compiler and the win32 units into a cache folder, and prints
# that folder. About two minutes on a 2-core machine; later calls return at once.
#
#   scripts/fpc-win.sh   ->  <cache>  holding  bin/ppc386, units/x86_64-win64, units/i386-win32
#
# Compile with:  ppcx64 -Twin64 -Fu<cache>/units/x86_64-win64 ...
#                <cache>/bin/ppc386 -Twin32 -Fu<cache>/units/i386-win32 ...
# Packages (scripts/bootstrap.sh): fp-compiler, fp-utils (fpcmake, and the sources), make.
set -euo pipefail

version=$(fpc -iV)
cache=${DVK_FPC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dvardek/fpc-$version-win}
source_dir=/usr/share/fpcsrc/$version
ppcx64=/usr/lib/x86_64-linux-gnu/fpc/$version/ppcx64
messages=/usr/lib/x86_64-linux-gnu/fpc/$version/msg

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9   # several worktrees or builds may ask at once
if [ -f "$cache/.ready" ]; then
  echo "$cache"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$cache/build.log
: >"$log"
started=$SECONDS
{
  cp -r "$source_dir/rtl" "$source_dir/compiler" "$work/"
  # Debian's sources lack the per-processor make fragments (the RTL needs
  # none of their units) and the compiler's message files (shipped apart).
  touch "$work/rtl/x86_64/makefile.cpu" "$work/rtl/i386/makefile.cpu"
  mkdir -p "$work/compiler/msg"
  cp "$messages"/* "$work/compiler/msg/"
  (cd "$work/rtl" && fpcmake -r -Twin64,win32)
  (cd "$work/compiler" && fpcmake -r -Tlinux)

  make -C "$work/rtl/win64" all OS_TARGET=win64 CPU_TARGET=x86_64 FPC="$ppcx64"
  make -C "$work/compiler" i386 FPC="$ppcx64"
  make -C "$work/rtl/win32" all OS_TARGET=win32 CPU_TARGET=i386 FPC="$work/compiler/ppc386"
} >>"$log" 2>&1 || { echo "fpc-win: the build failed; see $log" >&2; exit 1; }

rm -rf "$cache/bin" "$cache/units"
mkdir -p "$cache/bin" "$cache/units"
cp "$work/compiler/ppc386" "$cache/bin/"
cp -r "$work/rtl/units/x86_64-win64" "$work/rtl/units/i386-win32" "$cache/units/"
echo "built in $((SECONDS - started)) s" >>"$log"
touch "$cache/.ready"
echo "$cache"
