#!/usr/bin/env bash
# Shared set-up of the two top-level commands: installs what a fresh Debian
# machine lacks (as root, with apt-get; otherwise says what to install), then
# configures and builds everything into ./build, on RAVLO_JOBS parallel jobs
# (default: every core; a smaller number leaves room on a shared machine).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make clang-format libgtest-dev libbenchmark-dev valgrind clang libclang-rt-14-dev python3 octave octave-dev octave-statistics gnuplot-nox fonts-freefont-otf unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# Every suite, and warnings as errors: configuring fails at once, naming what
# is missing, when GoogleTest, Google Benchmark, valgrind, clang with its
# fuzzer and sanitizer runtimes, Python (the fuzz seeds' check) or Octave is
# not there.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DRAVLO_WERROR=ON >/dev/null
cmake --build build -j "${RAVLO_JOBS:-$(nproc)}"
