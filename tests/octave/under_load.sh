#!/usr/bin/env bash
# Runs a test command over and over while busy loops hold every core, and
# counts: how the Ctrl-C tests were shown to pass on a loaded machine.
# Usage: tests/octave/under_load.sh RUNS COMMAND [ARGS...], for instance
#   RAVLO_THREADS=auto tests/octave/under_load.sh 20 \
#     tests/octave/interrupt_test.sh octave-cli build ravlo
# One busy loop per processor the process may use; they are stopped when
# the runs end (or the script is stopped). Each run's last lines are kept
# short: how the interrupt was answered, and when.
set -u
runs=$1
shift
loops=()
trap 'kill "${loops[@]}" 2>/dev/null' EXIT
for _ in $(seq 1 "$(nproc)"); do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
passed=0 failed=0
for r in $(seq 1 "$runs"); do
  if out=$("$@" 2>&1); then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  echo "run $r: $(echo "$out" | grep -e 'took the interrupt' -e '^answered' -e 'went on' | tr '\n' ' ')"
done
echo "$passed passed, $failed failed, under $(nproc) busy loops"
exit $((failed > 0))
