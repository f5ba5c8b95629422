#!/usr/bin/env bash
# The MATLAB bundle as a user gets it: unpacked with unzip into a fresh
# folder, where it must hold ravlo/ with exactly the module, its help file,
# Contents.m, LICENSE and README; the module and help file are the build's,
# Contents.m gives ver its version line, the modules pass the symbol check,
# carry no debug information and name neither the source nor the build
# folder, and the test host loads the module from there and calls it.
# Usage: bundle_test.sh <bundle.zip> <version> <build folder> <source folder> <unpack folder> <loader>
set -u
zip=$1 version=$2 build=$3 source=$4 unpack=$5 loader=$6
. "$(dirname "$0")/checks.sh"

rm -rf "$unpack" && mkdir -p "$unpack"
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
check "holds exactly ravlo/{Contents.m,LICENSE,README,ravlo.m,ravlo.mexa64,ravlo_bandwidth.m,ravlo_bandwidth.mexa64,ravlo_kde.m,ravlo_kde.mexa64} ($listed)" \
  test "$listed" = "ravlo/Contents.m ravlo/LICENSE ravlo/README ravlo/ravlo.m ravlo/ravlo.mexa64 ravlo/ravlo_bandwidth.m ravlo/ravlo_bandwidth.mexa64 ravlo/ravlo_kde.m ravlo/ravlo_kde.mexa64 "
check "unzip unpacks it" unzip -q "$zip" -d "$unpack"
dir=$unpack/ravlo
check "its module is the build's" cmp -s "$dir/ravlo.mexa64" "$build/ravlo.mexa64"
check "its help file is the build's" cmp -s "$dir/ravlo.m" "$build/ravlo.m"
check "its ravlo_bandwidth module and help file are the build's" \
  bash -c "cmp -s '$dir/ravlo_bandwidth.mexa64' '$build/ravlo_bandwidth.mexa64' && cmp -s '$dir/ravlo_bandwidth.m' '$build/ravlo_bandwidth.m'"
"$source/tests/check_module.sh" "$dir/ravlo_bandwidth.mexa64" >/dev/null
check "its ravlo_bandwidth module passes the symbol check" test $? = 0
bsummary=$(sed -n '1s/^% *//p' "$dir/ravlo_bandwidth.m")
check "Contents.m lists ravlo_bandwidth with the first line of its help" \
  grep -Fxq "%   ravlo_bandwidth - $bsummary" "$dir/Contents.m"
check "its ravlo_kde module and help file are the build's" \
  bash -c "cmp -s '$dir/ravlo_kde.mexa64' '$build/ravlo_kde.mexa64' && cmp -s '$dir/ravlo_kde.m' '$build/ravlo_kde.m'"
"$source/tests/check_module.sh" "$dir/ravlo_kde.mexa64" >/dev/null
check "its ravlo_kde module passes the symbol check" test $? = 0
ksummary=$(sed -n '1s/^% *//p' "$dir/ravlo_kde.m")
check "Contents.m lists ravlo_kde with the first line of its help" \
  grep -Fxq "%   ravlo_kde - $ksummary" "$dir/Contents.m"
check "its LICENSE is the project's" cmp -s "$dir/LICENSE" "$source/LICENSE"
check "Contents.m starts with the toolbox's name" grep -Eqx "% ravlo: .+" <(sed -n 1p "$dir/Contents.m")
check "Contents.m has 'Version $version dd-Mmm-yyyy' on its second line, for ver" \
  grep -Eqx "% Version ${version//./\\.} [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4}" <(sed -n 2p "$dir/Contents.m")
summary=$(sed -n '1s/^% *//p' "$dir/ravlo.m")
check "Contents.m lists ravlo with the first line of its help" grep -Fxq "%   ravlo - $summary" "$dir/Contents.m"
check "README names the version and how to put the folder on the path" \
  bash -c "grep -q 'ravlo $version' '$dir/README' && grep -q 'addpath' '$dir/README' && grep -q savepath '$dir/README'"
"$source/tests/check_module.sh" "$dir/ravlo.mexa64" >/dev/null
check "its module passes the symbol check" test $? = 0
for m in ravlo.mexa64 ravlo_bandwidth.mexa64 ravlo_kde.mexa64; do
  check "$m is built without debug information" bash -c "! readelf -S --wide '$dir/$m' | grep -q '\.debug_'"
  check "$m names neither the source folder nor the build folder" \
    bash -c "! grep -qF '$source' '$dir/$m' && ! grep -qF '$build' '$dir/$m'"
done
"$loader"
check "the test host loads its module from the bundle and calls it" test $? = 0

finish
