# The checks of the release tests' shell scripts, sourced by them: check
# counts and prints one, finish prints "N passed, M failed" and exits
# non-zero on a failure.
passed=0 failed=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"; passed=$((passed + 1))
  else
    echo "FAILED: $what"; failed=$((failed + 1))
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  exit $((failed > 0))
}
