## -*- texinfo -*-
## @deftypefn {} {[@var{value}, @var{what}, @var{printed}, @var{v}] =} run_ravlo_example (@var{k}, @var{code})
## Runs worked example @var{k} of ravlo's help text from its literal
## @var{code} in a workspace of its own, and measures how well the estimate
## agrees with its reference: the example's own sum formula for the first,
## the true density or distribution function for the others. Returns the
## figure, what it measures, what the example printed, and the example's
## variables.
## @end deftypefn
function [value, what, printed, v] = run_ravlo_example (k__, code__)
  printed = evalc (code__);
  v = struct ("x", x, "data", data, "fi", fi);
  switch (k__)
    case 1
      value = sum (abs (y - fi));
      what = "sum of absolute differences from the sum formula";
    case 2
      value = mean (abs (y - fi));
      what = "mean absolute difference from the true pdf";
    case 3
      value = max (abs (0.5*(1+erf((x-30)./sqrt(2*4))) - fi));
      what = "largest difference from the true cdf";
    case 4
      value = max (abs (y - fi));
      what = "largest difference from the true cdf";
    case 5
      value = max (abs (wblcdf (x, 1, 1.2) - fi));
      what = "largest difference from the Weibull cdf";
  endswitch
endfunction
