## The test blocks the help file ravlo.m ends with, so that `test ravlo`
## and `pkg test ravlo` check the module installed beside it: its manual,
## each of its four estimates against a reference written out here, and its
## errors. The build copies the file from its first test line on.

## The manual above is the module's own, row for row.
%!assert (get_help_text ("ravlo"), evalc ("ravlo"))

## Without bounds: the mean of normal densities and distribution functions
## centred on the sample, with the normal reference bandwidth or a given one.
%!shared xi, x, h
%! xi = -1:0.25:4;
%! x = [0.3 1.1 1.7 2.2 2.9 0.8 1.4 2.5];
%! h = 1.06 * std (x) * numel (x)^(-1/5);
%!assert (ravlo (xi, x), sum (exp (-0.5 * ((xi - x(:)) / h).^2), 1) / (numel (x) * h * sqrt (2*pi)), 1e-15)
%!assert (ravlo (xi, x, 0.4), sum (exp (-0.5 * ((xi - x(:)) / 0.4).^2), 1) / (numel (x) * 0.4 * sqrt (2*pi)), 1e-15)
%!assert (ravlo (xi, x, "cdf"), mean (0.5 * erfc (-(xi - x(:)) / (h * sqrt (2))), 1), 1e-15)
%!assert (size (ravlo (rand (3, 4), x)), [3 4])
## Single, integer and logical data give what their values as doubles give.
%!assert (ravlo (single (xi), int16 (x * 10)), ravlo (double (single (xi)), double (int16 (x * 10))))

## With bounds: zero outside them, and the level of an evenly spread sample
## kept up to the bounds, where the plain estimate halves.
%!test
%! u = 0.5 + ((0:999) + 0.5) * 2 / 1000;
%! assert (ravlo ([0 0.5 1.5 2.5 3], u, [0.5 2.5]), [0 0.5 0.5 0.5 0], 1e-4);
%! assert (ravlo ([0.5 2.5], u), [0.25 0.25], 2e-3);

## The bounded distribution function: 0 and 1 at the bounds, and in between
## the integral of the bounded density (trapezoids on a fine grid).
%!test
%! x = [0.3 1.1 1.7 2.2 2.9 0.8 1.4 2.5];
%! q = [0 0.5 1 1.5 2 2.5 3];
%! p = linspace (0, 3, 3001);
%! area = interp1 (p, cumtrapz (p, ravlo (p, x, [0 3])), q);
%! f = ravlo (q, x, [0 3], "cdf");
%! assert (f([1 end]), [0 1]);
%! assert (f(2:end-1), area(2:end-1), 1e-6);      # at ub the function is set to 1
%! assert (all (diff (f) > 0));

## Errors, with what the module prints before them.
%!test
%! usage = ["Function call : [fi] = ravlo(xi,x,[h],[lb,ub],[type])\n" ...
%!          "                [fi] = ravlo(xi,x,[lb,ub],[type])\n" ...
%!          "                [fi] = ravlo(xi,x,[type])\n"];
%! cases = {
%!   "[a, b] = ravlo (1:3, 1:3)", usage, "Too many ouput arguments!"
%!   "ravlo (1:3)", usage, "Wrong number of input arguments!"
%!   "ravlo (1:3, [1 2i])", "", "Some values are complex! This is invalid."
%!   "ravlo (1:3, 1:3, 0.3, 0.4)", "Parameter 4 is unrecognized! Please check!\n", "Wrong parameter!"
%!   "ravlo ('abc', 1:3)", "", "Input 1 must be a full numeric or logical array!"
%!   "ravlo (1:3, [], [0 3], 'cdf')", "", "Required tolerance not reached in f() to calculate the CDF!"
%! };
%! for k = 1:rows (cases)
%!   msg = "";
%!   printed = evalc (sprintf ("try, %s; catch err, msg = err.message; end", cases{k, 1}));
%!   assert (strcmp (printed, cases{k, 2}), "%s: printed '%s'", cases{k, 1}, printed);
%!   assert (! isempty (strfind (msg, cases{k, 3})), "%s: error '%s'", cases{k, 1}, msg);
%! endfor
