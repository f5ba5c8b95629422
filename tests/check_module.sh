#!/usr/bin/env bash
# Checks a built module (ravlo.mexa64, ravlo_bandwidth.mexa64, ravlo_kde.mexa64) as the host's
# loader sees it: what it exports, under which version node, what it leaves
# for the host to provide, and what it depends on.
# Usage: check_module.sh path/to/NAME.mexa64
set -u
mod=$1
name=$(basename "$mod")
fail=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

syms=$(readelf -W --dyn-syms "$mod" | awk 'NR > 3 && $1 ~ /:$/')
# Defined symbols other than the version node's own absolute symbol.
defined=$(echo "$syms" | awk '$7 != "UND" && $7 != "ABS" {print $8}' | sort)
expected=$(printf '%s\n' mexFunction@@MEX mexfilerequiredapiversion@@MEX | sort)
check "exports exactly mexFunction and mexfilerequiredapiversion under MEX" \
  test "$defined" = "$expected"
check "the only absolute symbol is the version node MEX" \
  test "$(echo "$syms" | awk '$7 == "ABS" {print $8}')" = "MEX"

versions=$(readelf -W -V "$mod")
check "base version name is $name" \
  grep -Eq "Flags: BASE +Index: 1 +Cnt: 1 +Name: ${name//./\\.}\$" <<<"$versions"
check "one version node, MEX" \
  test "$(grep -Ec 'Flags: none +Index: [0-9]+ +Cnt: 1 +Name: ' <<<"$versions")" = 1 -a \
       -n "$(grep -E 'Flags: none +Index: 2 +Cnt: 1 +Name: MEX$' <<<"$versions")"

host_ops='mexPrintf mexErrMsgTxt mexWarnMsgIdAndTxt mexAtExit mexErrMsgIdAndTxt mexCallMATLAB mxCreateString mxIsComplex mxIsChar mxIsDouble mxIsSparse mxIsNumeric mxIsLogical mxIsSingle mxIsInt8 mxIsUint8 mxIsInt16 mxIsUint16 mxIsInt32 mxIsUint32 mxIsInt64 mxIsUint64 mxGetM mxGetN mxGetPr mxGetData mxGetScalar mxMalloc mxFree mxGetString_700 mxCreateDoubleMatrix_700 mxGetNumberOfDimensions_700 mxGetDimensions_700 mxSetDimensions_700 mxIsStruct mxGetField_700 mxSetField_700 mxCreateStructMatrix_700 mxCreateNumericMatrix_700 utIsInterruptPending'
# Weak references the C runtime's start files make; they bind to nothing if absent.
weak_ok='__cxa_finalize@GLIBC_2.2.5 _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __gmon_start__'
bad=''
while read -r bind name; do
  [ -z "$name" ] && continue
  case " $host_ops " in *" $name "*) continue ;; esac
  case "$name" in *@GLIBC_*) continue ;; esac
  if [ "$bind" = WEAK ] && [[ " $weak_ok " == *" $name "* ]]; then continue; fi
  bad="$bad $name"
done < <(echo "$syms" | awk '$7 == "UND" && $8 != "" {print $5, $8}')
check "undefined symbols are host operations and libc/libm only${bad:+ (not:$bad)}" test -z "$bad"
undef=$(echo "$syms" | awk '$7 == "UND" {print $8}')
check "creation and text copy bind to the _700 forms" \
  bash -c "grep -qx mxCreateDoubleMatrix_700 <<<'$undef' && grep -qx mxGetString_700 <<<'$undef' && ! grep -Eqx 'mxCreateDoubleMatrix|mxGetString' <<<'$undef'"

needed=$(readelf -d "$mod" | awk '/NEEDED/ {gsub(/[][]/, "", $5); print $5}' | sort | tr '\n' ' ')
# libut only where the module asks it something (both poll it for Ctrl-C).
want_needed="libc.so.6 libm.so.6 libmex.so libmx.so "
grep -q '^ut' <<<"$undef" && want_needed="${want_needed}libut.so "
check "depends on the host's libmx, libmex (and libut where used), and libc and libm only (no libstdc++, no libgcc_s): $needed" \
  test "$needed" = "$want_needed"
check "carries no run path" bash -c "! readelf -d '$mod' | grep -Eq 'RPATH|RUNPATH'"

[ $fail = 0 ] && echo "module checks passed" || echo "module checks FAILED"
exit $fail
