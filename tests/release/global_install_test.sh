#!/usr/bin/env bash
# A ravlo installed for every user survives the package test. A stand-in
# package named ravlo (version 0.1, one function) is installed with
# pkg install -global into a temporary prefix and a temporary global list,
# which stands for the machine's own; package_test.m then runs with that
# global list as a user's Octave would read it, as the user the suite runs
# as (root in CI). Afterwards the global list must be the same file, byte
# for byte, the stand-in's files all there, and pkg load ravlo must still
# load it. Then the stand-in's folders are removed, leaving a stale entry
# in the list, as a machine's list may hold one from an install deleted by
# hand: the package test must pass beside that too, and leave the list as
# it was. Nothing outside the temporary folder is touched.
# Usage: global_install_test.sh <octave-cli> <ravlo-<version>.tar.gz> <version>
set -u
octave=$1 tarball=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"
run() { "$octave" --no-gui --quiet --no-init-file --no-history --eval "$1" 2> >(grep -v "ignoring const execution_exception" >&2); }

mkdir -p "$work/stand-in/ravlo/inst"
cat >"$work/stand-in/ravlo/DESCRIPTION" <<'END'
Name: ravlo
Version: 0.1
Date: 2017-08-24
Author: The ravlo tests
Maintainer: The ravlo tests
Title: A stand-in for a global install
Description: Installed for every user by global_install_test.sh, in a
 temporary prefix, to show that the package test leaves it alone.
License: BSD-3-Clause
Categories: Testing
END
echo "BSD-3-Clause" >"$work/stand-in/ravlo/COPYING"
printf '## r = ravlo_global_stand_in () returns 42.\nfunction r = ravlo_global_stand_in ()\n  r = 42;\nendfunction\n' >"$work/stand-in/ravlo/inst/ravlo_global_stand_in.m"
tar -C "$work/stand-in" -czf "$work/ravlo-0.1.tar.gz" ravlo
list=$work/global/octave_packages
mkdir -p "$work/global"
select="pkg ('prefix', '$work/global/share', '$work/global/lib'); pkg ('global_list', '$list');"
run "$select pkg ('install', '-global', '$work/ravlo-0.1.tar.gz');" >/dev/null
check "the stand-in is installed for every user, in the temporary global list" test -s "$list"
cp "$list" "$work/list-before"
(cd "$work/global" && find . | sort) >"$work/files-before"

"$octave" --no-gui --quiet --no-init-file --no-history "$here/package_test.m" "$tarball" "$version" "$list" \
  >"$work/package.log" 2>&1
check "the package test passes beside it" test $? = 0
sed 's/^/  | /' "$work/package.log"

check "the global list is the same file, byte for byte" cmp -s "$list" "$work/list-before"
check "every file of the stand-in is still there" \
  cmp -s "$work/files-before" <(cd "$work/global" && find . | sort)
check "pkg load ravlo loads the stand-in" \
  bash -c "[ \"\$(\"$octave\" --no-gui --quiet --no-init-file --no-history --eval \"pkg ('global_list', '$list'); pkg load ravlo; disp (ravlo_global_stand_in ())\" 2>/dev/null)\" = 42 ]"

rm -rf "$work/global/share" "$work/global/lib"
"$octave" --no-gui --quiet --no-init-file --no-history "$here/package_test.m" "$tarball" "$version" "$list" \
  >"$work/package.log" 2>&1
check "the package test passes beside a stale entry, whose folder has gone" test $? = 0
sed 's/^/  | /' "$work/package.log"
check "and the global list is still the same file" cmp -s "$list" "$work/list-before"

finish
