#!/usr/bin/env bash
# Ctrl-C during long calls: starts calls that would run for minutes in
# octave-cli, sends SIGINT once they are under way, and expects the work to
# end promptly.
# Usage: interrupt_test.sh <octave-cli> <folder holding the modules> [NAME]
# NAME is ravlo (the default: a bounded distribution function of 10^5
# values at 1000 points, over and over, well under a second each),
# ravlo_bandwidth ('sj' on 2*10^7 values, over and over: each call takes a
# second or two, so the signal lands inside one), ravlo_kde (the same
# bounded distribution function through its options, over and over), or
# ravlo_one (one call of ravlo that would run for minutes, after a short one
# that leaves the worker threads parked, so that the signal surely finds
# the long call inside the module).
#
# Two answers to the signal are prompt and right. The module's: the call
# ends with its "Interrupted by the user (Ctrl-C)!" error, which the script
# catches, and the session goes on. The interpreter's: a signal that lands
# between two calls of a loop (more likely on a loaded machine, where the
# interpreter's own share of the loop grows) is taken by Octave itself,
# whose interruption no try/catch catches; the script's unwind_protect
# cleanup says so and the session ends. Which one it was is printed; either
# passes in a loop, where both can happen, while ravlo_one, whose signal
# cannot miss the module, asks for the module's. A fault is work that goes
# on after the signal (no answer within 20 s), a call that runs to its end,
# or any other ending.
set -u
octave=$1
build=$2
name=${3:-ravlo}
module=$name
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
  ravlo_one)
    # The density of 10^6 values at 10^6 points with a bandwidth wider than
    # the sample, so that no term is negligible: 10^12 kernel terms, some
    # 10 minutes on 15 cores. The short call before it (10^8 terms) starts
    # the workers.
    module=ravlo
    setup="x = randn (1, 1e6); ravlo (linspace (-2, 2, 1000), x(1:1e5), 10);"
    call="ravlo (linspace (-2, 2, 1e6), x, 10);" ;;
  *) echo "unknown call $name"; exit 2 ;;
esac
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$octave" --no-gui --quiet --no-init-file --no-history --eval "
  addpath ('$build');
  randn ('state', 1);
  $setup
  ended = false;
  unwind_protect
    printf ('started\n'); fflush (stdout);
    try
      $call
      printf ('the call ran to its end\n');
    catch err
      printf ('caught: %s\n', err.message);
    end_try_catch
    ended = true;
  unwind_protect_cleanup
    if (! ended)
      printf ('the interpreter took the interrupt\n'); fflush (stdout);
    end
  end_unwind_protect
  printf ('session goes on: %d\n', 1 + 1);
" >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 600); do grep -q started "$out" && break; sleep 0.1; done
sleep 1 # well inside the call
kill -INT "$pid"
sent=$(date +%s.%N)
# Without the interrupt the call runs for minutes: 20 s is a bound on a hang,
# not a measure of speed.
answered=no
for _ in $(seq 1 200); do
  if grep -q -e caught -e 'the interpreter took' -e 'ran to its end' "$out"; then answered=yes; break; fi
  sleep 0.1
done
ended=$(date +%s.%N)
if [ $answered = no ]; then kill -KILL "$pid" 2>/dev/null; fi
wait "$pid" 2>/dev/null
status=$?
cat "$out"
awk -v a="$sent" -v b="$ended" 'BEGIN { printf "answered %.1f s after SIGINT\n", b - a }'
by_module() { grep -q "caught: $module: Interrupted by the user (Ctrl-C)!" "$out" && grep -q "session goes on: 2" "$out"; }
by_interpreter() { [ "$status" != 0 ] && grep -q "the interpreter took the interrupt" "$out" && ! grep -q -e caught -e "session goes on" "$out"; }
if by_module; then
  echo "the module took the interrupt"
elif [ "$name" != ravlo_one ] && by_interpreter; then
  echo "the interpreter took the interrupt, between calls (exit status $status)"
else
  [ $answered = no ] && echo "no answer 20 s after SIGINT: the work went on"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
exit 0
