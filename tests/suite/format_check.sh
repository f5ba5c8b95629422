#!/usr/bin/env bash
# Every C++ file git tracks is in the repository's format (.clang-format):
# clang-format --dry-run -Werror prints each place that differs and fails.
# Usage: format_check.sh <clang-format> <source folder>
set -u
clang_format=$1 source=$2
cd "$source" || exit 1
files=$(git ls-files -- '*.cpp' '*.h') || { echo "format_check: $source is not a git checkout"; exit 1; }
if echo "$files" | xargs "$clang_format" --dry-run -Werror; then
  echo "every tracked C++ file is formatted"
  exit 0
fi
bad=$(for f in $files; do "$clang_format" --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done)
echo "not formatted (clang-format -i FILE formats one):" $bad
exit 1
