#!/usr/bin/env bash
# Two plain builds of the modules, help file, package and bundle, from
# copies of the source tree in two different folders, both with the same
# SOURCE_DATE_EPOCH, one a Debug build and the other of the default build
# type: neither prints a warning, the help shows that epoch's date and the
# source file as mex/help.cpp, every file comes out the same, byte for byte
# (the bundle member by member: its zip records when each file was last
# read), and no module names the folder it was built in.
# Usage: reproducible_test.sh <cmake> <source folder> <version>
# Each build runs RAVLO_JOBS jobs at once (default: as many as there are cores).
set -u
cmake=$1 source=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

export SOURCE_DATE_EPOCH=1503532800 # Aug 24 2017
products="ravlo.mexa64 ravlo.mex ravlo.m ravlo_bandwidth.mexa64 ravlo_bandwidth.mex ravlo_bandwidth.m ravlo_kde.mexa64 ravlo_kde.mex ravlo_kde.m ravlo-$version.tar.gz"
bundle=ravlo-$version-glnxa64.zip
for tree in one other-tree; do
  mkdir -p "$work/$tree"
  tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/$tree" -xf -
  type=
  [ "$tree" = one ] && type=-DCMAKE_BUILD_TYPE=Debug
  { "$cmake" -S "$work/$tree" -B "$work/$tree/build" $type &&
    "$cmake" --build "$work/$tree/build" -j "${RAVLO_JOBS:-$(nproc)}"; } >"$work/$tree.log" 2>&1
  check "the build in '$tree' succeeds" test $? = 0
  check "the build in '$tree' prints no warning" bash -c "! grep -i warning '$work/$tree.log'"
done
check "the help shows 'from Aug 24 2017 of file mex/help.cpp.'" \
  grep -Fxq "% This is version $version from Aug 24 2017 of file mex/help.cpp." "$work/one/build/ravlo.m"
for f in $products; do
  check "$f is the same from both trees" cmp "$work/one/build/$f" "$work/other-tree/build/$f"
done
for tree in one other-tree; do
  for f in ravlo.mexa64 ravlo.mex ravlo_bandwidth.mexa64 ravlo_bandwidth.mex ravlo_kde.mexa64 ravlo_kde.mex; do
    check "$tree: $f does not name the folder '$work/$tree'" bash -c "! grep -qF '$work/$tree' '$work/$tree/build/$f'"
  done
done
members=$(unzip -Z1 "$work/one/build/$bundle")
check "$bundle has the same members from both trees" test "$members" = "$(unzip -Z1 "$work/other-tree/build/$bundle")"
for m in $members; do
  check "$bundle: $m is the same from both trees" \
    cmp <(unzip -p "$work/one/build/$bundle" "$m") <(unzip -p "$work/other-tree/build/$bundle" "$m")
done

finish
