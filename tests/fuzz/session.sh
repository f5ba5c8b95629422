#!/usr/bin/env bash
# A fixed-length fuzzing session, the same on every run but for where the
# time runs out: fixed seed, a fresh scratch corpus, the committed corpus as
# the starting point (read only; new inputs go to the scratch corpus).
# Usage: session.sh FUZZER SECONDS CORPUS SCRATCH
# Findings are written to SCRATCH/artifacts/ and end the session with a failure.
set -euo pipefail
fuzzer=$1 seconds=$2 corpus=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch/new" "$scratch/artifacts"
exec "$fuzzer" -seed=1 -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$scratch/artifacts/" "$scratch/new" "$corpus"
