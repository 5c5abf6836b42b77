#!/usr/bin/env bash
# Builds the shipped 32-bit preset and packs dist/Dvardek-<version>-win32.zip
# (version from the project() line of the top CMakeLists.txt):
#
#   Dvardek-<version>-win32/
#     Dvardek.exe, dvardek-owner.exe        the program and the command-line owner
#     README.md, INTEGRATION.md             the repository's README and the integration guide
#     sample/#fsd.dat.*.sample              parameter files with every key
#     test-kit/                             the stand-in packager library, fsdpack.exe, their README
#
#   bash scripts/release.sh [32-bit build folder, default build/win32]
#
# The executables are stripped copies; the build output is left as it is.
# The stand-in sits in its own folder, where Dvardek never looks for its library.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "release: $*" >&2; exit 1; }

version=$(sed -n 's/^project(Dvardek VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version on the project() line of CMakeLists.txt"
for f in README.md docs/INTEGRATION.md tools/fasoo-standin/README.md; do
  [ -f "$f" ] || fail "$f is missing"
done

build=${1:-build/win32}
cmake --preset win32 -B "$build" >/dev/null
cmake --build "$build"
bin=$build/bin

name=Dvardek-$version-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/$name
mkdir -p "$root/sample" "$root/test-kit"

cp "$bin/Dvardek.exe" "$bin/dvardek-owner.exe" "$root/"
cp "$bin/FasooPackagerADK_DLL.dll" "$bin/fsdpack.exe" "$root/test-kit/"
i686-w64-mingw32-strip "$root"/*.exe "$root"/test-kit/*.exe "$root"/test-kit/*.dll
cp tools/fasoo-standin/README.md "$root/test-kit/README.md"
cp README.md docs/INTEGRATION.md "$root/"
cp docs/sample/*.sample "$root/sample/"

mkdir -p dist
# Only this version's package is left, so "dist/Dvardek-*-win32.zip" names one file.
rm -f dist/Dvardek-*-win32.zip
zip=$PWD/dist/$name.zip
(cd "$stage" && zip -q -r -X "$zip" "$name")
echo "release: dist/$name.zip"
unzip -l "$zip"
