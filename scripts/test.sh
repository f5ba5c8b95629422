#!/usr/bin/env bash
# The test command: set up, build, and run every test (unit tests of the
# numerical core, the modules in our test host and under memcheck, their
# symbol tables, the sanitizer builds, the Octave tests and the release
# tests), as many at once as there are cores. Arguments go to ctest: for
# instance scripts/test.sh -L 'unit|host' runs the fast loop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
