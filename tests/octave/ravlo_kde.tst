## Tests of the ravlo_kde extension as GNU Octave runs it: its manual, its
## errors and their identifiers as Octave shows them, its values against
## ravlo and against Octave's own quadrature, quantiles, weights, and the
## plot on real axes. Run by run_tst.m, which puts the modules on the path
## and makes figures invisible.

## The identifier and message of the error a call raises ("" for none).
%!function [id, msg] = failure (varargin)
%!  id = msg = "";
%!  try
%!    ravlo_kde (varargin{:});
%!  catch err
%!    id = err.identifier;
%!    msg = err.message;
%!  end_try_catch
%!endfunction

%!shared x, t, b
%! x = [0.3 1.1 1.7 2.2 2.9 0.8 1.4 2.5 4.1 3.3 -0.4 1.9];
%! rand ("seed", 7);
%! t = -log (rand (1, 300));
%! b = rand (1, 200) .^ 2;

## The manual, printed by a call without arguments.
%!test
%! m = evalc ("ravlo_kde");
%! assert (strncmp (m, " Kernel density, distribution and quantile estimates", 52));
%! assert (! isempty (strfind (m, "This is version")));

## Unbounded: ravlo's values, bit for bit, on the default grid and at given
## points of any shape; h is ravlo_bandwidth's.
%!test
%! [f, xi, h] = ravlo_kde (x);
%! assert (h, ravlo_bandwidth (x));
%! assert (size (xi), [1 100]);
%! assert (xi([1 end]), [min(x) - 3*h, max(x) + 3*h], 4 * eps (10));
%! assert (f, ravlo (xi, x));
%!test
%! p = reshape (linspace (-2, 5, 12), 3, 4);
%! [F, xi] = ravlo_kde (x, p, "function", "CDF");
%! assert (size (F), [3 4]);
%! assert (xi, p);
%! assert (F, ravlo (p, x, "cdf"));
%! assert (ravlo_kde (x, p, "Func", "surv"), 1 - F);
%! [h1, h2] = deal (ravlo_bandwidth (x, "sj"), nthargout (3, @ravlo_kde, x, "Bandwidth", "sj"));
%! assert (h1, h2);

## Bounded, normalised: the density integrates to 1 over the support
## (Octave's quadgk on the module's values), F is 0 at lb and 1 at ub.
%!test
%! g = @(s) ravlo_kde (b, s, "Support", [0 1]);
%! assert (quadgk (g, 0, 1, "AbsTol", 1e-10, "RelTol", 1e-10), 1, 1e-6);
%! raw = quadgk (@(s) ravlo (s, b, [0 1]), 0, 1, "AbsTol", 1e-10, "RelTol", 1e-10);
%! assert (abs (raw - 1) > 1e-3);
%! assert (ravlo_kde (b, 0.3, "Support", [0 1], "Normalize", false), ravlo (0.3, b, [0 1]));
%! F = ravlo_kde (b, [-1 0 0.5 1 2], "Support", [0 1], "Function", "cdf");
%! assert (F([1 2 4 5]), [0 0 1 1]);
%! assert (F(3), quadgk (g, 0, 0.5, "AbsTol", 1e-10, "RelTol", 1e-10), 1e-6);
%!test
%! [f, xi] = ravlo_kde (t, "Support", "positive", "NumPoints", 50);
%! assert (numel (xi), 50);
%! assert (xi(1), 0);
%! S = ravlo_kde (t, [0 1 2], "Support", "positive", "Function", "survivor");
%! H = ravlo_kde (t, [0 1 2], "Support", "positive", "Function", "cumhazard");
%! assert (S(1), 1);
%! assert (H, -log (S), 1e-12);

## Quantiles: F(q(p)) = p; the default probabilities are (1:m)/(m+1).
%!test
%! p = [0 0.01 0.25 0.5 0.75 0.99];
%! q = ravlo_kde (t, p, "Function", "icdf", "Support", [0 Inf]);
%! assert (q(1), 0);
%! assert (ravlo_kde (t, q(2:end), "Function", "cdf", "Support", [0 Inf]), p(2:end), 1e-8);
%! [q, pp] = ravlo_kde (t, "Function", "icdf", "NumPoints", 9);
%! assert (pp, (1:9) / 10, eps);
%! assert (all (diff (q) > 0));

## Weights: unit weights are no weights, bit for bit; integer weights are
## repeated values.
%!test
%! assert (ravlo_kde (t, "Support", "positive", "Weights", ones (size (t))), ravlo_kde (t, "Support", "positive"));
%! f = ravlo_kde ([1 2 4], 0:0.5:5, "Weights", [2 1 1], "Bandwidth", 0.5);
%! assert (f, ravlo_kde ([1 1 2 4], 0:0.5:5, "Bandwidth", 0.5), 1e-14);

## Samples of other classes give what their values as doubles give.
%!assert (ravlo_kde (single (x), 0:2), ravlo_kde (double (single (x)), 0:2))
%!assert (ravlo_kde (int8 ([1 2 2 5]), 0:3), ravlo_kde ([1 2 2 5], 0:3))

## Errors, with their identifiers.
%!test
%! cases = {
%!   {x, "Function", "pmf"}, "ravlo:badFunction", "'pmf' is unknown"
%!   {x, "N", 3}, "ravlo:ambiguousOption", "'N' (input 2) is ambiguous"
%!   {x, "Colour", 3}, "ravlo:unknownOption", "'Colour' (input 2) is unknown"
%!   {x, "Support"}, "ravlo:missingValue", "'Support' (input 2) has no value"
%!   {x, "Support", [2 1]}, "ravlo:badSupport", "must have lb < ub"
%!   {x, "Support", "positive"}, "ravlo:sampleOutsideSupport", "the first x(11) = -0.4"
%!   {x, "Bandwidth", 0}, "ravlo:badBandwidth", "positive and finite"
%!   {x, "Bandwidth", "s"}, "ravlo:badBandwidth", "'s' is ambiguous"
%!   {x, "Weights", [1 2]}, "ravlo:badWeights", "2 weights for 12 values"
%!   {x, "Weights", -ones(1, 12)}, "ravlo:badWeights", "non-negative: w(1) = -1"
%!   {x, "Weights", 1:12, "Bandwidth", "sj"}, "ravlo:noWeightedForm", "'sj' has no weighted form"
%!   {x, "Normalize", "no"}, "ravlo:badNormalize", "true or false"
%!   {x, 0:1, "NumPoints", 5}, "ravlo:badNumPoints", "cannot be used with the points xi"
%!   {[1 NaN]}, "ravlo:badSample", "holds 1 NaN value"
%!   {{1, 2}}, "ravlo:badSample", "real, full numeric or logical"
%! };
%! for k = 1:rows (cases)
%!   [id, msg] = failure (cases{k, 1}{:});
%!   assert (id, cases{k, 2});
%!   assert (! isempty (strfind (msg, cases{k, 3})), msg);
%! endfor
%!error <Too many output arguments> [a, b, c, d] = ravlo_kde ([1 2 3])

## The plot on real axes: the estimate and the rug as two lines, a title and
## labels; the axes' hold state as it was, and a picture that prints.
%!test
%! fig = figure ("visible", "off");
%! unwind_protect
%!   ravlo_kde (t, "Support", "positive");
%!   ax = gca ();
%!   lines = get (ax, "children");
%!   assert (numel (lines), 2);
%!   assert (! ishold (ax));
%!   [f, xi] = ravlo_kde (t, "Support", "positive");
%!   est = lines(strcmp (get (lines, "color"), "k") == 0);
%!   ydata = get (lines, "ydata");
%!   xdata = get (lines, "xdata");
%!   k = find (cellfun (@numel, xdata) == 100);
%!   assert (xdata{k}, xi);
%!   assert (ydata{k}, f);
%!   rug = xdata{3 - k};
%!   assert (rug(1:3:end), t);
%!   assert (get (get (ax, "title"), "string"), sprintf ("Density estimate (bandwidth %.4g)", ravlo_bandwidth (t)));
%!   assert (get (get (ax, "xlabel"), "string"), "x");
%!   assert (get (get (ax, "ylabel"), "string"), "Density f(x)");
%!   ## Drawn again without hold: the axes are cleared first, as plot does.
%!   ravlo_kde (t, "Function", "cdf");
%!   assert (numel (get (ax, "children")), 2);
%!   ## Held: added to what is there, and still held afterwards.
%!   hold (ax, "on");
%!   ravlo_kde (x, "Function", "survivor");
%!   assert (numel (get (ax, "children")), 4);
%!   assert (ishold (ax));
%!   hold (ax, "off");
%!   png = [tempname() ".png"];
%!   print (fig, "-dpng", "-r60", png);
%!   info = dir (png);
%!   assert (info.bytes > 1000);
%!   unlink (png);
%! unwind_protect_cleanup
%!   close (fig);
%! end_unwind_protect
