#!/usr/bin/env bash
# Installs what Dvardek needs on a fresh Debian 12 machine (as root) and does
# nothing when it is all there already.
set -euo pipefail

packages=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64   # the cross compilers (-posix flavour used)
  wine wine64                               # 64-bit Wine runs every test
  cmake ninja-build
  googletest                                # sources, built by the cross build
  nlohmann-json3-dev                        # header-only JSON reader
  libcli11-dev                              # header-only command-line reader (dvardek-owner)
  locales                                   # localedef: the Korean locale for Wine
  binutils-mingw-w64-i686                   # objdump for the 32-bit checks
  zip                                       # the release package
  python3 python3-pefile                    # the checks of the 32-bit images (scripts/pecheck.py)
  mono-mcs                                  # compiles the C# owner samples
  fp-compiler fp-utils make                 # Free Pascal: the Delphi sample (scripts/fpc-win.sh)
  clang-14 lld-14 llvm-14                   # the fuzz targets' compiler, linker and archiver (scripts/fuzz.sh)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another install may be running (a second build on the same machine): wait for it.
lock=(-o DPkg::Lock::Timeout=900)
apt-get "${lock[@]}" update -qq
apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
