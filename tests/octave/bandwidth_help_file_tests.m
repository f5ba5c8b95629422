## The test blocks the help file ravlo_bandwidth.m ends with, so that
## `test ravlo_bandwidth` and `pkg test ravlo` check the module installed
## beside it: its manual, its rules against formulas written out here, and
## its errors. The build copies the file from its first test line on.

## The manual above is the module's own, row for row.
%!assert (get_help_text ("ravlo_bandwidth"), evalc ("ravlo_bandwidth"))

## 'normal' is ravlo's default bandwidth; 'silverman' the robust rule with
## quartiles of type 7; the data-driven rules smooth two separated modes less.
%!shared x
%! x = [0.3 1.1 1.7 2.2 2.9 0.8 1.4 2.5 4.1 3.3];
%!assert (ravlo_bandwidth (x), 1.06 * std (x) * numel (x)^(-1/5), 1e-15)
%!assert (ravlo (0:0.5:4, x, ravlo_bandwidth (x, "normal")), ravlo (0:0.5:4, x))
%!test
%! q = quantile (x, [0.25 0.75], 2, 7);
%! assert (ravlo_bandwidth (x, "silverman"), 0.9 * min (std (x), (q(2) - q(1)) / 1.34) * numel (x)^(-0.2), 1e-15);
%!test
%! y = [-2 + ((1:100) - 0.5) / 250, 2 + ((1:100) - 0.5) / 250];
%! assert (ravlo_bandwidth (y, "sj") < 0.5 * ravlo_bandwidth (y));
%! assert (ravlo_bandwidth (y, "ucv") < 0.5 * ravlo_bandwidth (y));

## Single, integer and logical samples give what their values as doubles give.
%!assert (ravlo_bandwidth (int16 (x * 10), "sj"), ravlo_bandwidth (double (int16 (x * 10)), "sj"))

## Errors.
%!error <holds 1 NaN value> ravlo_bandwidth ([1 NaN 3])
%!error <at least two finite values> ravlo_bandwidth (5)
%!error <zero spread> ravlo_bandwidth ([2 2 2])
%!error <must be real> ravlo_bandwidth ([1 2i 3])
%!error <full numeric or logical array> ravlo_bandwidth ({1, 2, 3})
%!error <one row of characters> ravlo_bandwidth ([1 2 3], ["s"; "j"])
%!error <'kde' is unknown> ravlo_bandwidth ([1 2 3], "kde")
