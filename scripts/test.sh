#!/usr/bin/env bash
# The test command: set up, build, and run every test (unit tests of the
# numerical core, the module in our test host and under memcheck, its symbol
# table, and the Octave tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
ctest --output-on-failure
