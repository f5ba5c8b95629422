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
%! assert (ravlo_kde (x, p, "Func", "surv"), 1 - F, 2 * eps);   # S is a sum of its own
%! [h1, h2] = deal (ravlo_bandwidth (x, "sj"), nthargout (3, @ravlo_kde, x, "Bandwidth", "sj"));
%! assert (h1, h2);

## Points of any number of dimensions keep them; a sample of one row is a
## flat list, of any further dimensions.
%!test
%! p = reshape (linspace (-2, 5, 24), 2, 3, 4);
%! [f, xi] = ravlo_kde (x, p);
%! assert (size (f), [2 3 4]);
%! assert (xi, p);
%! assert (f(:)', ravlo (p(:)', x));
%! assert (size (ravlo_kde (t, rand (2, 1, 3), "Function", "icdf", "Support", "positive")), [2 1 3]);
%! assert (ravlo_kde (reshape (x, 1, 3, 4), p), f);

## The calls once refused or answered wrongly: a heavy tail's quantiles to
## their accuracy, F at them reaching p; an end at -1e20 an end; data and
## points of 1e-300 on 'positive'; NaN past the mass unnormalised.
%!test
%! rand ("seed", 3);
%! y = rand (1, 1e5) .^ (-2);
%! [q, ~, h] = ravlo_kde (y, 0.5, "Function", "icdf", "Bandwidth", "sj");
%! F = ravlo_kde (y, q, "Function", "cdf", "Bandwidth", h);
%! assert (F >= 0.5 && F - 0.5 <= 4e-11);
%! assert (ravlo_kde (y, q - 1e-10 * h, "Function", "cdf", "Bandwidth", h) < 0.5);
%!test
%! F = ravlo_kde (t, [1 2 5], "Function", "cdf", "Support", [-1e20 Inf]);
%! assert (F, ravlo_kde (t, [1 2 5], "Function", "cdf"), 1e-6);
%! f = ravlo_kde (1e-300 * t, 1e-300 * [0.5 1 2], "Support", "positive");
%! assert (f * 1e-300, ravlo_kde (t, [0.5 1 2], "Support", "positive"), -1e-12);
%! m = 0.4 + 0.2 * rand (1, 400);
%! M = ravlo_kde (m, 1 - eps, "Support", [0 1], "Function", "cdf", "Normalize", false, "Bandwidth", 0.3);
%! q = ravlo_kde (m, [M/2, (M + 1)/2, 1], "Support", [0 1], "Function", "icdf", "Normalize", false, "Bandwidth", 0.3);
%! assert (M < 1 && isfinite (q(1)) && all (isnan (q(2:3))));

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

## The Gaussian kernel is the default.
%!assert (ravlo_kde (x, 0:2, "Kernel", "normal"), ravlo_kde (x, 0:2))

## Samples of other classes give what their values as doubles give.
%!assert (ravlo_kde (single (x), 0:2), ravlo_kde (double (single (x)), 0:2))
%!assert (ravlo_kde (int8 ([1 2 2 5]), 0:3), ravlo_kde ([1 2 2 5], 0:3))

## Errors, with their identifiers.
%!test
%! cases = {
%!   {x, "Function", "pmf"}, "ravlo:badFunction", "'pmf' is unknown"
%!   {x, "Kernel", @(u) exp (-u.^2/2)}, "ravlo:badKernel", "a kernel of your own (a function handle or a function's name) is not supported: use 'normal', 'box', 'triangle' or 'epanechnikov'"
%!   {x, "PlotFcn", "contour"}, "ravlo:badPlotFcn", "Option 'PlotFcn' is for a sample of two variables"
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
%!   {x, "Tolerance", 1e-15}, "ravlo:badTolerance", "from 1e-14 to 0.1"
%!   {[NaN NaN]}, "ravlo:badSample", "holds only NaN values"
%!   {{1, 2}}, "ravlo:badSample", "real, full numeric or logical"
%!   {[x; x; x]'}, "ravlo:badSample", "is 12x3: its columns would be the variables"
%!   {ones(2, 3, 4)}, "ravlo:badSample", "is 2x3x4"
%! };
%! for k = 1:rows (cases)
%!   [id, msg] = failure (cases{k, 1}{:});
%!   assert (id, cases{k, 2});
%!   assert (! isempty (strfind (msg, cases{k, 3})), msg);
%! endfor
%!error <Too many output arguments> [a, b, c, d, e] = ravlo_kde ([1 2 3])

## The fast engine from 65536 values on: each value within its bound of the
## exact sums (which are exact to far better than 1e-8 here), each bound
## within the tolerance; 'Tolerance' 0 the exact sums, with NaN bounds; the
## upper tail as itself, far beyond where 1 - F would be 0.
%!test
%! randn ("seed", 7);
%! big = randn (1, 70000);
%! xi = [-6:0.25:6, 7, 8];
%! [f, ~, h, err] = ravlo_kde (big, xi, "Tolerance", 1e-8);
%! [g, ~, ~, none] = ravlo_kde (big, xi, "Tolerance", 0);
%! assert (all (isnan (none)));
%! assert (all (abs (f - g) <= err + 1e-12 * g));
%! assert (all (err <= 1e-8 * g));
%! [S, ~, ~, errS] = ravlo_kde (big, xi, "Function", "survivor");
%! assert (S(end) > 0 && S(end) < 1e-12);
%! assert (all (errS <= 1e-12 * S));

## The plot on real axes: the estimate as the one line legends see, the rug
## as a line hidden from them, beneath the curve, in the curve's colour
## lightened; a title and labels; the hold state as it was, and a picture
## that prints.
%!function [curve, rug] = lines_of (ax)
%!  curve = get (ax, "children");
%!  all = findall (ax, "type", "line");
%!  rug = all(all != curve(1));
%!endfunction
%!test
%! fig = figure ("visible", "off");
%! unwind_protect
%!   ravlo_kde (t, "Support", "positive");
%!   ax = gca ();
%!   [curve, rug] = lines_of (ax);
%!   assert (numel (curve), 1);
%!   assert (numel (rug), 1);
%!   assert (! ishold (ax));
%!   [f, xi] = ravlo_kde (t, "Support", "positive");
%!   assert (get (curve, "xdata"), xi);
%!   assert (get (curve, "ydata"), f);
%!   rx = get (rug, "xdata");
%!   assert (rx(1:3:end), t);
%!   assert (get (rug, "handlevisibility"), "off");
%!   c = get (curve, "color");
%!   assert (get (rug, "color"), c + (1 - c) * 0.55, 1e-15);
%!   ## Beneath: last among all the axes' objects.
%!   shown = get (0, "showhiddenhandles");
%!   set (0, "showhiddenhandles", "on");
%!   kids = get (ax, "children");
%!   set (0, "showhiddenhandles", shown);
%!   assert (kids(end), rug);
%!   assert (find (kids == curve) < numel (kids));
%!   assert (get (get (ax, "title"), "string"), sprintf ("Density estimate (bandwidth %.4g)", ravlo_bandwidth (t)));
%!   assert (get (get (ax, "xlabel"), "string"), "x");
%!   assert (get (get (ax, "ylabel"), "string"), "Density f(x)");
%!   ## Drawn again without hold: the axes are cleared first, as plot does.
%!   ravlo_kde (t, "Function", "cdf");
%!   assert (numel (findall (ax, "type", "line")), 2);
%!   assert (get (get (ax, "title"), "string"), sprintf ("Distribution function estimate (bandwidth %.4g)", ravlo_bandwidth (t)));
%!   png = [tempname() ".png"];
%!   print (fig, "-dpng", "-r60", png);
%!   info = dir (png);
%!   assert (info.bytes > 1000);
%!   unlink (png);
%! unwind_protect_cleanup
%!   close (fig);
%! end_unwind_protect

## Two variables: an n-by-2 sample. The default grid of 30 by 30, the
## bandwidths each column's standard deviation times n^(-1/6), and the
## product-kernel sum written here from its formula.
%!test
%! rand ("seed", 3);
%! X = [-log(rand(200, 1)), -log(rand(200, 1))];
%! X(:, 2) = X(:, 2) + 0.5 * X(:, 1);
%! [f, xi, h] = ravlo_kde (X);
%! assert (size (f), [900 1]);
%! assert (size (xi), [900 2]);
%! assert (h, std (X) * 200 ^ (-1/6), 1e-15);
%! assert (xi([1 end], 1)', [min(X(:, 1)) - 3 * h(1), max(X(:, 1)) + 3 * h(1)], 1e-14);
%! P = [0.2 0.3; 1 2; 3 1];
%! g = zeros (3, 1);
%! for k = 1:3
%!   g(k) = mean (normpdf ((P(k, 1) - X(:, 1)) / h(1)) .* normpdf ((P(k, 2) - X(:, 2)) / h(2))) / prod (h);
%! endfor
%! assert (ravlo_kde (X, P), g, 1e-14 * max (g));
%! ## F(x1, Inf) is the distribution function of the first variable alone.
%! F1 = ravlo_kde (X(:, 1), [0.2 1 3], "Function", "cdf", "Bandwidth", h(1));
%! assert (ravlo_kde (X, [0.2 Inf; 1 Inf; 3 Inf], "Function", "cdf")', F1);

## On 'positive' the corrected density, unnormalised, integrates over the
## quadrant to the distribution function at its far corner, which Octave's
## integral2 confirms; normalised, F reaches 1 and starts from 0.
%!test
%! rand ("seed", 4);
%! X = [-log(rand(150, 1)), -log(rand(150, 1))];
%! raw = @(a, b) reshape (ravlo_kde (X, [a(:) b(:)], "Support", "positive", "Normalize", false), size (a));
%! top = max (X) + 9 * std (X) * 150 ^ (-1/6);
%! M = integral2 (raw, 0, top(1), 0, top(2), "AbsTol", 1e-10, "RelTol", 1e-9);
%! Fm = ravlo_kde (X, top, "Support", "positive", "Function", "cdf", "Normalize", false);
%! assert (Fm, M, 1e-6 * M);
%! F = ravlo_kde (X, [0 1; 1 0; top; 1e300 1e300], "Support", "positive", "Function", "cdf");
%! assert (F', [0 0 1 1]);

%!test
%! X = [0.3 0.5; 1.1 0.2; 1.7 1.9; 2.2 0.8; 0.6 1.4];
%! cases = {
%!   {X, "Function", "icdf"}, "ravlo:badFunction", "needs a sample of one variable"
%!   {X, "Support", [0 1]}, "ravlo:badSupport", "2-by-2 matrix [L1 L2; U1 U2]"
%!   {X, "Support", [0 0; 2 2]}, "ravlo:sampleOutsideSupport", "the first x(4,:) = [2.2000000000000002 0.80000000000000004]"
%!   {X, [1 2 3]}, "ravlo:badPoints", "must have two columns"
%!   {[1 2 3], "PlotFcn", "surf"}, "ravlo:badPlotFcn", "for a sample of two variables"
%! };
%! for k = 1:rows (cases)
%!   [id, msg] = failure (cases{k, 1}{:});
%!   assert (id, cases{k, 2});
%!   assert (! isempty (strfind (msg, cases{k, 3})), msg);
%! endfor

## Two variables with a compact kernel and the reflection: the sum of every
## pair's mirror images (here 4, on the quadrant) of the product kernel; F at
## the far corner is the mass the density is normalised by, 1 normalised.
%!test
%! rand ("seed", 7);
%! X = [-log(rand(60, 1)), -log(rand(60, 1))];
%! h = [0.4 0.3];
%! K = @(u) max (0, 1 - u.^2 / 5) * 3 / (4 * sqrt (5));
%! P = [0.05 0.1; 0.5 2; 1.5 0.02; 3 1];
%! g = zeros (4, 1);
%! for k = 1:4
%!   s = 0;
%!   for a = [X(:, 1), -X(:, 1)]
%!     for b = [X(:, 2), -X(:, 2)]
%!       s = s + K ((P(k, 1) - a) / h(1)) .* K ((P(k, 2) - b) / h(2));
%!     endfor
%!   endfor
%!   g(k) = mean (s) / prod (h);
%! endfor
%! o = {"Support", "positive", "Kernel", "epanechnikov", "BoundaryCorrection", "reflection", "Bandwidth", h};
%! assert (ravlo_kde (X, P, o{:}, "Normalize", false), g, 1e-13 * max (g));
%! assert (ravlo_kde (X, [1e300 1e300; 0 5], o{:}, "Function", "cdf")', [1 0], 1e-15);

## The log transform of each bounded variable, here log(x1) and
## log(x2/(2-x2)) with the box kernel: the density of the transformed pairs
## times the two Jacobians.
%!test
%! rand ("seed", 8);
%! X = [-log(rand(80, 1)), 2 * rand(80, 1)];
%! h = [0.5 0.6];
%! K = @(u) (abs (u) <= sqrt (3)) / (2 * sqrt (3));
%! Y = [log(X(:, 1)), log(X(:, 2) ./ (2 - X(:, 2)))];
%! P = [0.3 0.2; 1 1; 2.5 1.9];
%! g = zeros (3, 1);
%! for k = 1:3
%!   y = [log(P(k, 1)), log(P(k, 2) / (2 - P(k, 2)))];
%!   J = (1 / P(k, 1)) * (2 / (P(k, 2) * (2 - P(k, 2))));
%!   g(k) = mean (K ((y(1) - Y(:, 1)) / h(1)) .* K ((y(2) - Y(:, 2)) / h(2))) / prod (h) * J;
%! endfor
%! f = ravlo_kde (X, P, "Support", [0 0; Inf 2], "Kernel", "box", "BoundaryCorrection", "log", "Bandwidth", h);
%! assert (f, g, 1e-13 * max (g));

%!test
%! ## A compact kernel's normalised corrected density on the quadrant: the
%! ## unnormalised one over one mass at every point, which a fine midpoint
%! ## sum of the normalised density puts at 1.
%! X = abs ([0.3 0.5; 1.1 0.2; 1.7 1.9; 2.2 0.8; 0.6 1.4; 0.1 0.9; 1.3 1.2; 0.8 0.05]);
%! [g1, g2] = meshgrid ((0.5:1:400) / 100);
%! P = [g1(:) g2(:)];
%! for kernel = {"box", "triangle", "epanechnikov"}
%!   f = ravlo_kde (X, P, "Support", "positive", "Kernel", kernel{1}, "Bandwidth", [0.4 0.3]);
%!   u = ravlo_kde (X, P, "Support", "positive", "Kernel", kernel{1}, "Bandwidth", [0.4 0.3], "Normalize", false);
%!   M = u(f > 0) ./ f(f > 0);
%!   assert (max (M) - min (M) <= 4 * eps * max (M));
%!   assert (sum (f) * 1e-4, 1, 2e-2);
%! endfor

%!test
%! ## A compact kernel's bounded F: 0 on the lower bounds, 1 beyond the
%! ## sample's reach, non-decreasing along each variable.
%! X = [0.3 0.5; 1.1 0.2; 1.7 1.9; 2.2 0.8; 0.6 1.4; 0.1 0.1];
%! [g1, g2] = meshgrid (0:0.25:4);
%! for kernel = {"box", "triangle", "epanechnikov"}
%!   F = ravlo_kde (X, [g1(:) g2(:)], "Support", "positive", "Kernel", kernel{1}, "Function", "cdf", "Bandwidth", [0.4 0.3]);
%!   F = reshape (F, size (g1));
%!   assert (F(1, :), zeros (1, columns (g1)));
%!   assert (F(:, 1), zeros (rows (g1), 1));
%!   assert (F(end, end), 1);
%!   assert (all (all (diff (F, 1, 1) >= -1e-9)) && all (all (diff (F, 1, 2) >= -1e-9)));
%! endfor

%!test
%! X = [0.3 0.5; 1.1 0; 1.7 1.9; 2.2 0.8; 0.6 1.4];
%! cases = {
%!   {X, "Support", "positive", "BoundaryCorrection", "log"}, "ravlo:logOnBound", "the sample value x(2,2) = 0 lies on a bound"
%!   {X, "Censoring", zeros(5, 1)}, "ravlo:badCensoring", "needs a sample of one variable"
%! };
%! for k = 1:rows (cases)
%!   [id, msg] = failure (cases{k, 1}{:});
%!   assert (id, cases{k, 2});
%!   assert (! isempty (strfind (msg, cases{k, 3})), msg);
%! endfor

## With no output: a surface, or contours over the sample's points.
%!test
%! X = [0.3 0.5; 1.1 0.2; 1.7 1.9; 2.2 0.8; 0.6 1.4];
%! clf;
%! ravlo_kde (X, "Support", "positive");
%! assert (numel (findobj (gca, "type", "surface")), 1);
%! assert (strncmp (get (get (gca, "title"), "string"), "Density estimate (bandwidths", 28));
%! clf;
%! ravlo_kde (X, "PlotFcn", "contour", "NumPoints", 12);
%! assert (! isempty (findobj (gca, "type", "hggroup")) || ! isempty (findobj (gca, "type", "patch")));
%! assert (get (get (gca, "xlabel"), "string"), "x1");
%! assert (! ishold ());

## Two groups on held axes: each curve takes the axes' next colour and its
## rug that colour lightened, a legend names the two curves, the title names
## both bandwidths, and a label or title the caller set stays.
%!test
%! fig = figure ("visible", "off");
%! unwind_protect
%!   ax = gca ();
%!   hold (ax, "on");
%!   ravlo_kde (x);
%!   xlabel (ax, "Length (cm)");
%!   ravlo_kde (t);
%!   assert (ishold (ax));
%!   curves = get (ax, "children");
%!   assert (numel (curves), 2);
%!   order = get (ax, "colororder");
%!   assert (get (curves(2), "color"), order(1, :));
%!   assert (get (curves(1), "color"), order(2, :));
%!   l = legend (ax, "A", "B");
%!   assert (get (l, "string"), {"A", "B"});
%!   rugs = findall (ax, "type", "line", "handlevisibility", "off");
%!   assert (numel (rugs), 2);
%!   assert (sortrows (cell2mat (get (rugs, "color"))), sortrows (order(1:2, :) + (1 - order(1:2, :)) * 0.55), 1e-15);
%!   assert (get (get (ax, "title"), "string"), sprintf ("Density estimate (bandwidths %.4g, %.4g)", ravlo_bandwidth (x), ravlo_bandwidth (t)));
%!   assert (get (get (ax, "xlabel"), "string"), "Length (cm)");
%!   assert (get (get (ax, "ylabel"), "string"), "Density f(x)");
%!   ## A third: every bandwidth; then a title of the caller's own stays.
%!   ravlo_kde (b);
%!   assert (get (get (ax, "title"), "string"), sprintf ("Density estimate (bandwidths %.4g, %.4g, %.4g)", ravlo_bandwidth (x), ravlo_bandwidth (t), ravlo_bandwidth (b)));
%!   title (ax, "Three samples");
%!   ravlo_kde (x, "Bandwidth", 0.5);
%!   assert (get (get (ax, "title"), "string"), "Three samples");
%!   assert (numel (get (ax, "children")), 4);
%! unwind_protect_cleanup
%!   close (fig);
%! end_unwind_protect

## Summaries in the interpreter: a struct that saves and loads, parts of a
## weighted sample merged in any order give the whole sample's fields bit
## for bit, and its estimates with their bounds; malformed structs and
## parts of other lattices are refused.
%!test
%! randn ("state", 21); rand ("state", 22);
%! x = [randn(3000, 1); 4 + randn(1000, 1)]; w = randi (9, 4000, 1);
%! S = ravlo_kde (x, "Summary", 0.3, "Weights", w);
%! assert (S.Format, "ravlo_kde summary");
%! assert (class (S.Sums), "int64");
%! assert ([S.Count, S.SumWeights, S.ExactWeights], [4000, sum(w), 1]);
%! p = {ravlo_kde(x(1:999), "Summary", 0.3, "Weights", w(1:999), "Scale", S.Scale), ...
%!      ravlo_kde(x(1000:3500), "Summary", 0.3, "Weights", w(1000:3500), "Scale", S.Scale), ...
%!      ravlo_kde(x(3501:end), "Summary", 0.3, "Weights", w(3501:end), "Scale", S.Scale)};
%! M = ravlo_kde (p{3}, p{1}, p{2});
%! for f = {"Cells", "Counts", "Radius", "Sums", "Count", "SumWeights", "Min", "Max"}
%!   assert (isequal (M.(f{1}), S.(f{1})), f{1});
%! end
%! assert (M.Mean, S.Mean, 1e-14);
%! xi = linspace (-4, 8, 25);
%! [f, xo, h, err] = ravlo_kde (M, xi, "Function", "cdf");
%! [g, ~, ~, e2] = ravlo_kde (S, xi, "Function", "cdf");
%! assert (isequal (f, g) && isequal (err, e2) && isequal (xo, xi) && h == 0.3);
%! F = sum (w' .* 0.5 .* erfc (-(xi' - x') / 0.3 / sqrt (2)), 2)' / sum (w);
%! assert (all (abs (f - F) <= err + 1e-14 * F));
%! file = [tempname() ".mat"];
%! save ("-binary", file, "S"); T = load (file); delete (file);
%! assert (isequal (ravlo_kde (T.S, xi), ravlo_kde (S, xi)));
%!error <Input 1 is not a summary of ravlo_kde: its field 'Sums'> ravlo_kde (setfield (ravlo_kde ([1 2 3], "Summary", 0.5), "Sums", [1 2]), 0)
%!error <Input 2 is not a summary of ravlo_kde: its field 'Format'> ravlo_kde (ravlo_kde ([1 2 3], "Summary", 0.5), struct ("a", 1))
%!error <cannot be merged exactly> ravlo_kde (ravlo_kde ([1 2 3], "Summary", 0.5), ravlo_kde ([1 2 3], "Summary", 0.6))
%!error <Scale> ravlo_kde (ravlo_kde ([1 2 3], "Summary", 0.5, "Weights", [1 1 1]), ravlo_kde ([1 2 3], "Summary", 0.5, "Weights", [1 1 4]))
%!error <takes 'Function'> ravlo_kde (ravlo_kde ([1 2 3], "Summary", 0.5), 0, "Support", "positive")
