#!/usr/bin/env bash
# The main job: set up, build, and run the five worked examples of the help
# text in Octave, printing how well each estimate agrees with its reference.
# Plots are written to build/examples/. The build runs RAVLO_JOBS jobs at
# once (default: as many as there are cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
mkdir -p build/examples
octave-cli --no-gui --quiet --no-init-file examples/run_examples.m build build/examples 2> >(grep -v "ignoring const execution_exception" >&2)
