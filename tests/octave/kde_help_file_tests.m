## The test blocks the help file ravlo_kde.m ends with, so that
## `test ravlo_kde` and `pkg test ravlo` check the module installed beside
## it: its manual, its examples' call forms against ravlo, and its errors.
## The build copies the file from its first test line on.

## The manual above is the module's own, row for row.
%!assert (get_help_text ("ravlo_kde"), evalc ("ravlo_kde"))

## The default grid: 100 points from min - 3h to max + 3h; unbounded, the
## values are ravlo's, bit for bit, and h is the normal rule's.
%!shared x
%! x = [0.3 1.1 1.7 2.2 2.9 0.8 1.4 2.5 4.1 3.3];
%!test
%! [f, xi, h] = ravlo_kde (x);
%! assert (h, ravlo_bandwidth (x));
%! assert (xi([1 end]), [min(x) - 3 * h, max(x) + 3 * h], 1e-14);
%! assert (size (f), [1 100]);
%! assert (f, ravlo (xi, x));
%!assert (ravlo_kde (x, [0 1; 2 3], "function", "cdf"), ravlo ([0 1; 2 3], x, "cdf"))

## Bounded and normalised, the distribution function runs from 0 at lb to
## 1 at ub, and the survivor function is its complement, to well within
## their accuracies (each tail read off its own integral: 3e-15 apart here).
%!test
%! [F, xi] = ravlo_kde (x, "Support", "positive", "Func", "cdf");
%! assert (F(1), 0);
%! assert (ravlo_kde (x, [-1 0 1e300], "Support", "positive", "Function", "cdf"), [0 0 1]);
%! assert (all (diff (F) >= 0));
%! S = ravlo_kde (x, xi, "Support", [0 Inf], "Function", "survivor");
%! assert (S, 1 - F, 1e-13);

## Quantiles invert the distribution function.
%!test
%! q = ravlo_kde (x, [0.1 0.5 0.9], "Function", "icdf", "Support", [0 Inf]);
%! assert (ravlo_kde (x, q, "Function", "cdf", "Support", [0 Inf]), [0.1 0.5 0.9], 1e-8);

## Errors name the option.
%!error <Option 'Function': 'xdf' is unknown> ravlo_kde (x, "Function", "xdf")
%!error <Option name 'N' \(input 2\) is ambiguous> ravlo_kde (x, "N", 5)
%!error <'Weights' must hold one weight per sample value> ravlo_kde (x, "Weights", [1 2])
%!error <outside the 'Support'> ravlo_kde ([-1 x], "Support", "positive")

## Two variables, as the examples call them: a 30-by-30 grid, F between 0
## and 1 and rising in both variables, and the refusal of 'icdf'.
%!test
%! rand ("seed", 5);
%! a = -log (rand (400, 1)); X = [a, 0.5 * a - 0.7 * log(rand (400, 1))];
%! [f, xi, h] = ravlo_kde (X, "Support", "positive");
%! assert ([size(f), size(xi), size(h)], [900 1 900 2 1 2]);
%! assert (all (f >= 0) && all (xi(:) >= 0));
%! F = ravlo_kde (X, [1 1; 2 2; 2 1e300], "Support", "positive", "Function", "cdf");
%! assert (all (F > 0 & F <= 1) && F(1) < F(2) && F(2) < F(3));
%!error <needs a sample of one variable> ravlo_kde ([0.1 0.2; 0.3 0.5; 0.4 0.4], "Function", "icdf")
