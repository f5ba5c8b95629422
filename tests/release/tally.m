## -*- texinfo -*-
## @deftypefn {} {[@var{passed}, @var{failed}] =} tally (@var{passed}, @var{failed}, @var{what}, @var{ok})
## Counts one check of the release tests: prints "ok: @var{what}" or
## "FAILED: @var{what}" and returns the counts with it added.
## @end deftypefn
function [passed, failed] = tally (passed, failed, what, ok)
  if (ok)
    passed += 1;
    printf ("ok: %s\n", what);
  else
    failed += 1;
    printf ("FAILED: %s\n", what);
  endif
endfunction
