## ravlo_kde's kernels, boundary methods, censoring, the 'mad' rule and the
## forms users write, in GNU Octave, against the formulas written out here:
## the kernel sums, the local-linear correction with moments integrated by
## Octave's integral, the reflection and log estimates, and an independent
## Kaplan-Meier computation. Run by run_tst.m.

## A kernel of unit variance at u, and its distribution function.
%!function k = kern (name, u)
%!  switch (name)
%!    case "normal"
%!      k = exp (-u.^2 / 2) / sqrt (2*pi);
%!    case "box"
%!      k = (abs (u) <= sqrt (3)) / (2 * sqrt (3));
%!    case "triangle"
%!      k = max (0, 1 - abs (u) / sqrt (6)) / sqrt (6);
%!    case "epanechnikov"
%!      k = 3 / (4 * sqrt (5)) * max (0, 1 - u.^2 / 5);
%!  endswitch
%!endfunction
%!function c = kcdf (name, u)
%!  switch (name)
%!    case "normal"
%!      c = erfc (-u / sqrt (2)) / 2;
%!    case "box"
%!      c = min (1, max (0, (u + sqrt (3)) / (2 * sqrt (3))));
%!    case "triangle"
%!      t = min (1, abs (u) / sqrt (6));
%!      c = (u < 0) .* (1 - t).^2 / 2 + (u >= 0) .* (1 - (1 - t).^2 / 2);
%!    case "epanechnikov"
%!      t = min (1, max (-1, u / sqrt (5)));
%!      c = 0.5 + 0.75 * t - 0.25 * t.^3;
%!  endswitch
%!endfunction
## The plain sums at the points p: the density, or F.
%!function f = ksum (name, p, x, w, h, cdf)
%!  [P, X] = ndgrid (p(:), x(:));
%!  W = repmat (w(:)', numel (p), 1);
%!  if (cdf)
%!    f = sum (W .* kcdf (name, (P - X) / h), 2)' / sum (w);
%!  else
%!    f = sum (W .* kern (name, (P - X) / h), 2)' / (sum (w) * h);
%!  endif
%!endfunction
## The Kaplan-Meier jumps at each value, by the product limit over the
## distinct uncensored values (an uncensored value falls before a censored
## one at the same value), the mass left above the largest value put on the
## values there.
%!function J = kmjumps (t, c, w)
%!  J = zeros (size (t));
%!  S = 1;
%!  u = unique (t(! c));
%!  for k = 1:numel (u)
%!    R = sum (w(t >= u(k)));
%!    d = sum (w(t == u(k) & ! c));
%!    at = t == u(k) & ! c;
%!    J(at) = S * d / R * w(at) / d;
%!    S = S * (1 - d / R);
%!  endfor
%!  top = t == max (t);
%!  J(top) = J(top) + S * w(top) / sum (w(top));
%!endfunction

%!shared x, t, w, kernels
%! rand ("seed", 17); randn ("seed", 17);
%! x = [randn(1, 150), 0.5 * randn(1, 50) + 2.5];
%! t = -log (rand (1, 200));
%! w = 0.25 + rand (1, 200);
%! kernels = {"normal", "box", "triangle", "epanechnikov"};

## Every kernel on the line, weighted and not: the density and F are the
## formulas' sums, S and H follow from F, and each quantile q has F(q) = p.
%!test
%! p = -4:0.25:5;
%! for k = 1:4
%!   for ww = {ones(1, 200), w}
%!     args = {"Kernel", kernels{k}, "Bandwidth", 0.4, "Weights", ww{1}};
%!     f = ravlo_kde (x, p, args{:});
%!     F = ravlo_kde (x, p, args{:}, "Function", "cdf");
%!     assert (f, ksum (kernels{k}, p, x, ww{1}, 0.4, false), 1e-13);
%!     assert (F, ksum (kernels{k}, p, x, ww{1}, 0.4, true), 1e-13);
%!     assert (ravlo_kde (x, p, args{:}, "Function", "survivor"), 1 - F, 1e-13);
%!     assert (ravlo_kde (x, p(F < 0.99), args{:}, "Function", "cumhazard"), -log (1 - F(F < 0.99)), 1e-11);
%!     q = ravlo_kde (x, [0.01 0.25 0.5 0.9], args{:}, "Function", "icdf");
%!     assert (ksum (kernels{k}, q, x, ww{1}, 0.4, true), [0.01 0.25 0.5 0.9], 1e-10);
%!   endfor
%! endfor

## Bounded, the local-linear correction with each kernel: the density from
## the moments integrated numerically, F its integral, both unnormalised.
%!test
%! h = 0.3;
%! for k = 2:4
%!   K = @(u) kern (kernels{k}, u);
%!   for xx = [0 0.05 0.2 0.6 1.5]
%!     lo = (xx - 8) / h; hi = xx / h;
%!     r = [0 sqrt(3) sqrt(6) sqrt(5)](k);
%!     L = max (lo, -r); U = min (hi, r);
%!     a = arrayfun (@(j) integral (@(s) s.^j .* K (s), L, U, "AbsTol", 1e-15, "RelTol", 1e-13), 0:2);
%!     u = (xx - t) / h;
%!     ref = max (0, sum (w .* (a(3) - a(2) * u) .* K (u)) / (a(1) * a(3) - a(2)^2) / (sum (w) * h));
%!     f = ravlo_kde (t(t < 8), xx, "Kernel", kernels{k}, "Support", [0 8], "Bandwidth", h, "Weights", w(t < 8), "Normalize", false);
%!     if (all (t < 8))
%!       assert (f, ref, 1e-12 * (1 + ref));
%!     endif
%!   endfor
%!   s = t(t < 8); ws = w(t < 8);
%!   pdf = @(p) ravlo_kde (s, p, "Kernel", kernels{k}, "Support", [0 8], "Bandwidth", h, "Weights", ws, "Normalize", false);
%!   F = ravlo_kde (s, [0.5 1 3], "Kernel", kernels{k}, "Support", [0 8], "Bandwidth", h, "Weights", ws, "Normalize", false, "Function", "cdf");
%!   kinks = sort ([s - sqrt(6)*h, s, s + sqrt(6)*h, s - sqrt(5)*h, s + sqrt(5)*h, s - sqrt(3)*h, s + sqrt(3)*h]);
%!   for j = 1:3
%!     b = [0.5 1 3](j);
%!     ref = integral (pdf, 0, b, "AbsTol", 1e-12, "RelTol", 1e-10, "Waypoints", kinks(kinks > 0 & kinks < b));
%!     assert (F(j), ref, 1e-8);
%!   endfor
%!   ## Normalised, F runs from 0 to 1 over the support, and S and the
%!   ## quantiles follow from it.
%!   assert (ravlo_kde (s, [0 8], "Kernel", kernels{k}, "Support", [0 8], "Function", "cdf"), [0 1]);
%!   q = ravlo_kde (s, [0.1 0.5 0.9], "Kernel", kernels{k}, "Support", [0 8], "Function", "icdf");
%!   assert (ravlo_kde (s, q, "Kernel", kernels{k}, "Support", [0 8], "Function", "cdf"), [0.1 0.5 0.9], 1e-9);
%! endfor

## Reflection and the log transform against their formulas, on [0 inf).
%!test
%! h = 0.25; p = [0.01 0.3 1 2.5 6];
%! for k = 1:4
%!   f = ravlo_kde (t, p, "Support", "positive", "BoundaryCorrection", "reflection", "Kernel", kernels{k}, "Bandwidth", h);
%!   ref = ksum (kernels{k}, p, t, ones (size (t)), h, false) + ksum (kernels{k}, p, -t, ones (size (t)), h, false);
%!   assert (f, ref, 1e-13);
%!   F = ravlo_kde (t, p, "Support", "positive", "BoundaryCorrection", "reflection", "Kernel", kernels{k}, "Bandwidth", h, "Function", "cdf");
%!   assert (F, ksum (kernels{k}, p, t, ones (size (t)), h, true) - ksum (kernels{k}, -p, t, ones (size (t)), h, true), 1e-13);
%!   g = ravlo_kde (t, p, "Support", "positive", "BoundaryCorrection", "log", "Kernel", kernels{k}, "Bandwidth", h);
%!   assert (g, ksum (kernels{k}, log (p), log (t), ones (size (t)), h, false) ./ p, 1e-13);
%!   G = ravlo_kde (t, p, "Support", "positive", "BoundaryCorrection", "log", "Kernel", kernels{k}, "Bandwidth", h, "Function", "cdf");
%!   assert (G, ksum (kernels{k}, log (p), log (t), ones (size (t)), h, true), 1e-13);
%!   q = ravlo_kde (t, [0.1 0.5 0.9], "Support", "positive", "BoundaryCorrection", "log", "Kernel", kernels{k}, "Bandwidth", h, "Function", "icdf");
%!   ## F reaches p at q, and by at most a step of the quantiles' grid (1e-10
%!   ## bandwidths, for the normal kernel) times the density on the line,
%!   ## below 1/(h sqrt(2 pi)): 4e-11.
%!   d = ksum (kernels{k}, log (q), log (t), ones (size (t)), h, true) - [0.1 0.5 0.9];
%!   assert (all (d >= -1e-15 & d <= 4e-11), true, kernels{k});
%! endfor
%! ## On [0 8], both ends mirrored; log((x - lb)/(ub - x)) with its Jacobian.
%! s = t(t < 8);
%! f = ravlo_kde (s, p, "Support", [0 8], "BoundaryCorrection", "reflection", "Bandwidth", h);
%! one = ones (size (s));
%! assert (f, ksum ("normal", p, s, one, h, false) + ksum ("normal", p, -s, one, h, false) + ksum ("normal", p, 16 - s, one, h, false), 1e-13);
%! y = log (s ./ (8 - s));
%! g = ravlo_kde (s, p, "Support", [0 8], "BoundaryCorrection", "log", "Bandwidth", h);
%! assert (g, ksum ("normal", log (p ./ (8 - p)), y, one, h, false) .* 8 ./ (p .* (8 - p)), 1e-12);
%! ## With a rule, the log transform's bandwidth is the rule's on log(x).
%! [~, ~, hl] = ravlo_kde (t, "Support", "positive", "BoundaryCorrection", "log");
%! assert (hl, ravlo_bandwidth (log (t)), 1e-15);

## Censoring: F is the smoothed Kaplan-Meier estimate, ties of censored and
## uncensored values included, with weights as frequencies.
%!test
%! tt = round (t * 4) / 4 + 0.125;  # ties
%! c = mod (1:200, 3) == 0;
%! c(tt == max (tt)) = true;     # a censored largest value
%! p = [0.2 0.7 1.5 3];
%! for ww = {ones(1, 200), round(w * 3)}
%!   J = kmjumps (tt, c, ww{1});
%!   F = ravlo_kde (tt, p, "Censoring", c, "Weights", ww{1}, "Bandwidth", 0.3, "Function", "cdf");
%!   assert (F, ksum ("normal", p, tt, J, 0.3, true), 1e-12);
%!   S = ravlo_kde (tt, p, "Censoring", logical (c), "Weights", ww{1}, "Bandwidth", 0.3, "Function", "survivor");
%!   assert (S, 1 - F, 1e-12);
%! endfor
%! ## Nothing censored: the plain estimate.
%! assert (ravlo_kde (t, p, "Censoring", false (1, 200)), ravlo_kde (t, p), 1e-14);

## The 'mad' rule: MAD / 0.6745 * (4 / (3 n))^(1/5).
%!test
%! [~, ~, h] = ravlo_kde (x, "Bandwidth", "mad");
%! assert (h, median (abs (x - median (x))) / 0.6745 * (4 / (3 * 200))^(1/5), 1e-15);

## The forms users write: NaN values left out with their weights, the
## points' shape kept, and the axes given first.
%!test
%! xn = [x(1:10), NaN, x(11:end), NaN];
%! wn = [w(1:10), 99, w(11:200), NaN];
%! assert (ravlo_kde (xn, 0:2, "Weights", wn), ravlo_kde (x, 0:2, "Weights", w(1:200)));
%! assert (size (ravlo_kde (x, [0 1; 2 3], "Kernel", "box")), [2 2]);
%! fig = figure ("visible", "off");
%! unwind_protect
%!   ax1 = subplot (1, 2, 1); ax2 = subplot (1, 2, 2);
%!   ravlo_kde (ax1, x, "Kernel", "epanechnikov");
%!   assert (numel (get (ax1, "children")), 1);
%!   assert (numel (get (ax2, "children")), 0);
%!   [f, xi] = ravlo_kde (x, "Kernel", "epanechnikov");
%!   assert (get (get (ax1, "children"), "ydata"), f);
%! unwind_protect_cleanup
%!   close (fig);
%! end_unwind_protect

## Two dozen calls as users port them, each run, and where the estimators
## agree (the same kernel and bandwidth, no bounds; the reflection and log
## formulas) equal to the formulas.
%!test
%! fig = figure ("visible", "off");
%! unwind_protect
%!   pts = linspace (-3, 5, 17);
%!   [f, xi, h] = ravlo_kde (x);                                   # 1
%!   assert (f, ksum ("normal", xi, x, ones (1, 200), h, false), 1e-14);
%!   f = ravlo_kde (x, pts);                                        # 2
%!   assert (f, ksum ("normal", pts, x, ones (1, 200), h, false), 1e-14);
%!   [f, xi] = ravlo_kde (x, "Bandwidth", 0.5);                    # 3
%!   assert (f, ksum ("normal", xi, x, ones (1, 200), 0.5, false), 1e-14);
%!   F = ravlo_kde (x, pts, "Function", "cdf");                     # 4
%!   assert (F, ksum ("normal", pts, x, ones (1, 200), h, true), 1e-14);
%!   q = ravlo_kde (x, [0.05 0.5 0.95], "Function", "icdf");       # 5
%!   assert (ksum ("normal", q, x, ones (1, 200), h, true), [0.05 0.5 0.95], 1e-10);
%!   S = ravlo_kde (x, pts, "Function", "survivor");                # 6
%!   assert (S, 1 - F, 1e-14);
%!   H = ravlo_kde (x, pts(1:12), "Function", "cumhazard");        # 7
%!   assert (H, -log (1 - F(1:12)), 1e-11);
%!   for k = 1:4                                                    # 8-11
%!     f = ravlo_kde (x, pts, "Kernel", kernels{k});
%!     assert (f, ksum (kernels{k}, pts, x, ones (1, 200), h, false), 1e-14);
%!   endfor
%!   [f, xi] = ravlo_kde (x, "NumPoints", 50);                      # 12
%!   assert (numel (xi), 50);
%!   f = ravlo_kde (x, pts, "Weights", w);                          # 13
%!   [~, ~, hw] = ravlo_kde (x, "Weights", w);
%!   assert (f, ksum ("normal", pts, x, w, hw, false), 1e-14);
%!   f = ravlo_kde (t, [0.5 1 2], "Support", "positive");           # 14
%!   assert (all (f > 0));
%!   F = ravlo_kde (t, [0 1 100], "Support", [0 100], "Function", "cdf");  # 15
%!   assert (F([1 3]), [0 1]);
%!   [~, ~, ht] = ravlo_kde (t);
%!   f = ravlo_kde (t, [0.5 1 2], "Support", "positive", "BoundaryCorrection", "reflection");  # 16
%!   assert (f, ksum ("normal", [0.5 1 2], [t -t], [ones(1, 200) ones(1, 200)], ht, false) * 2, 1e-13);
%!   [f, xi, hl] = ravlo_kde (t, "Support", "positive", "BoundaryCorrection", "log");  # 17
%!   assert (f, ksum ("normal", log (xi), log (t), ones (1, 200), hl, false) ./ xi, 1e-13);
%!   S = ravlo_kde (t, [0.5 1 2], "Censoring", t > 3, "Function", "survivor");  # 18
%!   assert (all (diff (S) < 0));
%!   q = ravlo_kde (t, [0.25 0.5 0.75], "Support", "positive", "Function", "icdf");  # 19
%!   assert (ravlo_kde (t, q, "Support", "positive", "Function", "cdf"), [0.25 0.5 0.75], 1e-9);
%!   f = ravlo_kde ([x NaN], pts);                                  # 20
%!   assert (f, ravlo_kde (x, pts));
%!   ravlo_kde (x);                                                 # 21
%!   ravlo_kde (gca (), x, "Function", "cdf");                      # 22
%!   hold on; ravlo_kde (t); hold off;                              # 23
%!   assert (numel (get (gca (), "children")), 2);
%!   [f, xi, hm] = ravlo_kde (x, "Bandwidth", "mad", "Kernel", "epanechnikov");  # 24
%!   assert (f, ksum ("epanechnikov", xi, x, ones (1, 200), hm, false), 1e-14);
%! unwind_protect_cleanup
%!   close (fig);
%! end_unwind_protect
