#!/usr/bin/env bash
# What the journal calls done is on the disk after a power cut. NTFS journals
# metadata, not data: a file can come back with its full size and zeros
# inside. ext4 mounted data=writeback,nodelalloc,commit=1 on a loop device
# does the same: its metadata goes to disk within a second, a file's data
# only when flushed (or minutes later). The tool runs with --to on such a
# volume, without the result flushes and with them; two seconds after each
# run the image is copied as a power cut would leave it, the copy mounted
# (which replays its journal) and every file the copy's tree journal calls
# done read back. Needs root and a loop device; says so and skips without.
#
#   power-cut.sh <wine-run.sh> <test_owner_tree_power.exe>
set -u
run=$1 exe=$2
skip() { echo "power cut: skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root, so no loop device can be mounted here"
for tool in losetup mkfs.ext4 mount umount timeout; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
grep -qw ext4 /proc/filesystems || skip "the kernel has no ext4"

work=$(mktemp -d /tmp/dvk-power.XXXXXX)
mounts=() loops=()
cleanup() {
  local m l
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work"
}
# Every way out unmounts and detaches; each step's own time limit keeps the
# whole well inside CTest's, whose kill would leave no trap to run.
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# image folder options: the image on a loop device of its own, mounted there.
attach() {
  local loop
  loop=$(losetup -f --show "$1") || return 1
  loops+=("$loop")
  mkdir -p "$2"
  mount -t ext4 -o "$3" "$loop" "$2" || return 1
  mounts+=("$2")
}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

truncate -s 256M "$work/volume.img"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/volume.img" || skip "mkfs.ext4 failed"
attach "$work/volume.img" "$work/volume" data=writeback,nodelalloc,commit=1 ||
  skip "no loop device could be attached and mounted here"

status=0
for way in no-flush flush; do
  mkdir -p "$work/volume/$way"
  flag=0; [ "$way" = no-flush ] && flag=1
  DVK_POWER_TO=$(winpath "$work/volume/$way") DVK_POWER_NO_FLUSH=$flag \
    timeout -k 10 240 "$run" "$exe" --gtest_brief=1 --gtest_filter=OwnerTree.PowerCutRun || { status=1; break; }
  sleep 2
  cp --sparse=always "$work/volume.img" "$work/$way.img"
  attach "$work/$way.img" "$work/$way-copy" rw || { echo "power cut: the copy cannot be mounted"; status=1; break; }
  expect=; [ "$way" = flush ] && expect=intact
  said=$(DVK_POWER_TO=$(winpath "$work/$way-copy/$way") DVK_POWER_EXPECT=$expect \
    timeout -k 10 120 "$run" "$exe" --gtest_brief=1 --gtest_filter=OwnerTreePowerCut.PowerCutCheck) || status=1
  echo "$said"
  line=$(grep -o 'power cut: .*' <<<"$said")
  echo "$way: $line"
  if [ "$way" = no-flush ] && grep -q '; 0 of them' <<<"$line"; then
    echo "power cut: the volume wrote the data before the copy this time (a sync elsewhere?): the run without flushes shows no damage"
  fi
done
exit $status
