#!/usr/bin/env bash
# The test command: set up, build, and run every test (unit tests of the
# numerical core, the module in our test host and under memcheck, its symbol
# table, and the Octave tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
if ! ctest -N | grep -q octave_tests; then
  echo "The Octave tests are not registered: is octave-cli on the PATH?" >&2
  exit 1
fi
ctest --output-on-failure
