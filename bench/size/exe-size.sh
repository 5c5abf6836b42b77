#!/usr/bin/env bash
# Size of the shipped 32-bit Dvardek.exe once stripped, against the 1 MiB
# goal. A copy is stripped; the build output is left as it is.
#
#   bash bench/size/exe-size.sh [path to the 32-bit Dvardek.exe, default build/win32/bin/Dvardek.exe]
set -euo pipefail
exe=${1:-build/win32/bin/Dvardek.exe}
goal=$((1024 * 1024))
[ -f "$exe" ] || { echo "exe-size: $exe not found (build the win32 preset first)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$exe" "$tmp/Dvardek.exe"
i686-w64-mingw32-strip "$tmp/Dvardek.exe"
built=$(stat -c %s "$exe")
size=$(stat -c %s "$tmp/Dvardek.exe")
ratio=$(awk -v s="$size" -v g="$goal" 'BEGIN { printf "%.3f", s / g }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0) ? "" : ", MISSED" }')
echo "== Stripped 32-bit Dvardek.exe ($built bytes as built)"
printf '%-44s %12d %-6s %s %12d %-6s ratio %6s (goal <= 1.00%s)\n' "stripped 32-bit Dvardek.exe (bytes)" "$size" bytes \
  "goal" "$goal" bytes "$ratio" "$verdict"
echo "RESULT|stripped 32-bit Dvardek.exe (bytes)|$size|$goal|bytes|$ratio|1.00|1 MiB goal"
