#!/usr/bin/env bash
# The test command: set up, build, and run every test (unit tests of the
# numerical core, the modules in our test host and under memcheck, their
# symbol tables, the sanitizer builds, the Octave tests and the release
# tests), RAVLO_JOBS at once (default: as many as there are cores), which
# the build takes too. Arguments go to ctest: for instance
# scripts/test.sh -L 'unit|host' runs the unit and host tests after the
# whole build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
ctest --output-on-failure -j "${RAVLO_JOBS:-$(nproc)}" "$@"
