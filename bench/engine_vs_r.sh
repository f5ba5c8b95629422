#!/usr/bin/env bash
# The fast engine, the exact sums and R's density() side by side in one run
# (bench/engine_vs_r.cpp): installs R (r-base-core, as root with apt-get)
# where it is missing, builds the driver into build/ and runs it on one
# thread (RAVLO_THREADS, when set, adds a column with that many workers).
#   bench/engine_vs_r.sh [quick] [bounded]
# (bounded: the bounded section alone, bench/engine_vs_r_bounded.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v Rscript >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq r-base-core >/dev/null
  else
    echo "Rscript is missing: sudo apt-get install r-base-core" >&2
    exit 1
  fi
fi
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j 4 --target engine_vs_r >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build/engine_vs_r "$dir" "$@"
