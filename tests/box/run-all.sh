#!/usr/bin/env bash
# The booted guest's stage for both architectures: the PC package of a PC
# build and the robot's package of the armhf build, each with a build one
# version up for the upgrade drill, installed and drilled in a Debian guest
# of its architecture (tests/box/run.sh). The guests run side by side where
# there are processors enough (BOX_SIDE_BY_SIDE=yes|no, default yes from 6
# processors): on fewer, two emulated guests starve each other's stand-ins
# and the drills' timings no longer hold. Prints each guest's lines as it
# ends; exits 0 when every drill of both passed.
#   run-all.sh PC_BUILD ARMHF_BUILD [ARCH...]   (default: amd64 armhf)
set -uo pipefail

pc_build=$(realpath "$1")
armhf_build=$(realpath "$2")
shift 2
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 armhf)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
out=${BOX_OUT:-$source_dir/build/box}  # the guests' work trees and logs
mkdir -p "$out"

if [ "$(id -u)" -ne 0 ]; then
  echo "box: skipped: the guests' root file systems are built in a chroot, which needs root"
  exit 0
fi

packages() {  # packages ARCH BUILD: this build's package and one a version up
  local arch=$1 build=$2 dir=$out/packages-$1 v1 deb
  rm -rf "$dir"
  mkdir -p "$dir"
  cpack --config "$build/CPackConfig.cmake" -B "$dir/v1" -D CPACK_COMPONENTS_ALL=robot >"$dir/cpack.log" 2>&1 ||
    { cat "$dir/cpack.log" >&2; return 1; }
  deb=$(ls "$dir"/v1/security-robot_*_"$arch".deb) || return 1
  v1=$(dpkg-deb -f "$deb" Version)
  cpack --config "$build/CPackConfig.cmake" -B "$dir/v2" -D CPACK_COMPONENTS_ALL=robot \
    -D CPACK_PACKAGE_VERSION="$v1+1" >"$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log" >&2; return 1; }
  ls "$dir"/v2/security-robot_*_"$arch".deb >/dev/null || return 1
}

side_by_side=${BOX_SIDE_BY_SIDE:-$([ "$(nproc)" -ge 6 ] && echo yes || echo no)}

failed=0
pids=()
for arch in "${arches[@]}"; do
  case "$arch" in
    amd64) build=$pc_build ;;
    armhf) build=$armhf_build ;;
    *) echo "box: unknown architecture '$arch'" >&2; exit 2 ;;
  esac
  (
    start=$SECONDS
    packages "$arch" "$build" || { echo "box $arch: the packages could not be built"; exit 1; }
    echo "box $arch: step packages: $((SECONDS - start)) s"
    bash "$here/run.sh" "$arch" "$out/packages-$arch"/v1/*.deb "$out/packages-$arch"/v2/*.deb "$out/$arch"
    status=$?
    echo "box $arch: $((SECONDS - start)) s in all"
    exit $status
  ) >"$out/$arch.log" 2>&1 &
  pids+=($!)
  if [ "$side_by_side" = no ]; then
    wait "$!" || failed=1
    cat "$out/$arch.log"
  fi
done

if [ "$side_by_side" = yes ]; then
  for i in "${!arches[@]}"; do
    wait "${pids[$i]}" || failed=1
    cat "$out/${arches[$i]}.log"
  done
fi
exit $failed
