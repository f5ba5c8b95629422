#!/usr/bin/env bash
# Chunked estimation of a sample larger than the process may hold: runs
# summary_chunks.m in octave-cli under `ulimit -v` (the address space: the
# interpreter's own, measured first, plus less than the sample's size).
# Usage: summary_chunks_test.sh <octave-cli> <folder holding the modules>
set -eu
octave=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
total=${RAVLO_SUMMARY_TOTAL:-80000000}  # 640 MB of doubles
chunks=${RAVLO_SUMMARY_CHUNKS:-16}
# The interpreter's address space once started, in kB.
base=$("$octave" --no-gui --quiet --no-init-file --no-history --eval \
  "[~, o] = system (sprintf ('grep VmSize /proc/%d/status', getpid ())); disp (sscanf (o, 'VmSize: %d'))")
# Room for a chunk (5e6 doubles, 40 MB) and its work, some ten times over,
# but not for the whole sample.
limit=$((base + 400000))
echo "octave's address space ${base} kB; limit ${limit} kB; sample $((total * 8 / 1024)) kB"
ulimit -v "$limit"
exec "$octave" --no-gui --quiet --no-init-file --no-history \
  --eval "addpath ('$here'); summary_chunks ('$build', $total, $chunks)"
