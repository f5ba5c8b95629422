#!/usr/bin/env bash
# cmake --install into a temporary prefix P: P/lib/ravlo must hold ravlo's
# two modules and help file, ravlo_bandwidth's and ravlo_kde's, the build's
# own, and nothing else; Octave then
# finds, documents and tests the module there.
# Usage: install_test.sh <cmake> <build folder> <octave-cli> <version>
set -u
cmake=$1 build=$2 octave=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
. "$(dirname "$0")/checks.sh"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
folder=$prefix/lib/ravlo
listed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
check "installs exactly lib/ravlo/{ravlo,ravlo_bandwidth,ravlo_kde}.{m,mex,mexa64} ($listed)" \
  test "$listed" = "./lib/ravlo/ravlo.m ./lib/ravlo/ravlo.mex ./lib/ravlo/ravlo.mexa64 ./lib/ravlo/ravlo_bandwidth.m ./lib/ravlo/ravlo_bandwidth.mex ./lib/ravlo/ravlo_bandwidth.mexa64 ./lib/ravlo/ravlo_kde.m ./lib/ravlo/ravlo_kde.mex ./lib/ravlo/ravlo_kde.mexa64 "
for f in ravlo.m ravlo.mex ravlo.mexa64 ravlo_bandwidth.m ravlo_bandwidth.mex ravlo_bandwidth.mexa64 ravlo_kde.m ravlo_kde.mex ravlo_kde.mexa64; do
  check "$f is the build's" cmp -s "$folder/$f" "$build/$f"
done
"$octave" --no-gui --quiet --no-init-file --no-history "$here/help_file_test.m" "$folder" "$version" \
  2> >(grep -v "ignoring const execution_exception" >&2)
check "Octave finds, documents and tests the installed module" test $? = 0

finish
