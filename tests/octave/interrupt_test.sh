#!/usr/bin/env bash
# Ctrl-C during long calls: starts calls that would run for minutes in
# octave-cli, sends SIGINT once it is under way, and expects the call to end
# with the module's "interrupted" error, promptly, and the session to go on.
# Usage: interrupt_test.sh <octave-cli> <folder holding the modules> [NAME]
# NAME is ravlo (the default: a bounded distribution function of 10^5
# values at 1000 points, over and over, well under a second each),
# ravlo_bandwidth ('sj' on 2*10^7 values, over and over: each call takes a
# second or two, so the signal lands inside one) or ravlo_kde (the same
# bounded distribution function through its options, over and over).
set -u
octave=$1
build=$2
name=${3:-ravlo}
case $name in
  ravlo)
    setup="x = randn (1, 1e5);"
    call="for k = 1:1000, ravlo (linspace (-2, 2, 1000), x, 1e-3, [-10 10], 'cdf'); end" ;;
  ravlo_bandwidth)
    setup="x = randn (1, 2e7);"
    call="for k = 1:300, ravlo_bandwidth (x, 'sj'); end" ;;
  ravlo_kde)
    setup="x = randn (1, 1e5);"
    call="for k = 1:1000, f = ravlo_kde (x, linspace (-2, 2, 1000), 'Bandwidth', 1e-3, 'Support', [-10 10], 'Function', 'cdf'); end" ;;
  *) echo "unknown module $name"; exit 2 ;;
esac
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$octave" --no-gui --quiet --no-init-file --no-history --eval "
  addpath ('$build');
  randn ('state', 1);
  $setup
  printf ('started\n'); fflush (stdout);
  try
    $call
    printf ('the call ran to its end\n');
  catch err
    printf ('caught: %s\n', err.message);
  end_try_catch
  printf ('session goes on: %d\n', 1 + 1);
" >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 600); do grep -q started "$out" && break; sleep 0.1; done
sleep 1 # well inside the call
kill -INT "$pid"
sent=$(date +%s.%N)
# Without the interrupt the call runs for minutes: 20 s is a bound on a hang,
# not a measure of speed.
for _ in $(seq 1 200); do grep -q caught "$out" && break; sleep 0.1; done
ended=$(date +%s.%N)
wait "$pid" 2>/dev/null
cat "$out"
awk -v a="$sent" -v b="$ended" 'BEGIN { printf "the call ended %.1f s after SIGINT\n", b - a }'
if grep -q "caught: $name: Interrupted by the user (Ctrl-C)!" "$out" && grep -q "session goes on: 2" "$out"; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "0 passed, 1 failed"
exit 1
