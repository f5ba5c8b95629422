## Tests of the ravlo_bandwidth extension as GNU Octave runs it: its help
## text, its messages as Octave shows them, its methods against Octave's own
## formulas and the committed R references, and the worked example.
## Run by run_tst.m, which puts the modules and the examples on the path.

## What a call prints and the error it raises ("" for none), as Octave shows them.
%!function [printed, msg] = outcome (call)
%!  msg = "";
%!  printed = evalc (sprintf ("try, %s; catch err__, msg = err__.message; end", call));
%!endfunction

## The committed references (tests/fixtures/bandwidth_reference.txt): a struct
## array with name, nrd0, sj, ucv and the sample x.
%!function refs = references ()
%!  ## The examples' folder is on the path; the fixtures are beside it.
%!  root = fileparts (fileparts (which ("bandwidth_example")));
%!  file = fullfile (root, "tests", "fixtures", "bandwidth_reference.txt");
%!  lines = strsplit (fileread (file), "\n");
%!  refs = struct ("name", {}, "nrd0", {}, "sj", {}, "ucv", {}, "x", {});
%!  k = 1;
%!  while (k <= numel (lines))
%!    head = strsplit (lines{k});
%!    if (strcmp (head{1}, "sample"))
%!      n = str2double (head{3});
%!      v = cellfun (@(s) str2double (strsplit (s){2}), lines(k+1:k+3));
%!      refs(end+1) = struct ("name", head{2}, "nrd0", v(1), "sj", v(2), "ucv", v(3),
%!                            "x", str2double (lines(k+4:k+3+n)));
%!      k += 4 + n;
%!    else
%!      k += 1;
%!    endif
%!  endwhile
%!endfunction

## The help text, printed by a call without arguments, and nothing assigned.
%!test
%! t = evalc ("ravlo_bandwidth");
%! assert (strncmp (t, " Bandwidth of a Gaussian kernel density estimate", 48));
%! for part = {"'normal'", "'silverman'", "'sj'", "'ucv'", "quantile type 7", "O(n + 1000^2)", "bw.SJ"}
%!   assert (! isempty (strfind (t, part{1})), part{1});
%! endfor
%! version = strtrim (fileread (fullfile (fileparts (which ("ravlo_bandwidth")), "version.txt")));
%! assert (! isempty (regexp (t, ["\n This is version " regexptranslate("escape", version) " of ravlo_bandwidth\\.\n\n$"], "once")));
%! [~, msg] = outcome ("a = ravlo_bandwidth ()");
%! assert (isempty (strfind (msg, "ravlo_bandwidth:")));

## The errors, as Octave shows them.
%!test
%! usage = "Function call : h = ravlo_bandwidth(x, [method])\n";
%! novalues = "ravlo_bandwidth: Input 1 (the sample x) must be a full numeric or logical array! Please convert it with double() or full().";
%! notarow = "ravlo_bandwidth: Input 2 (the method) must be one row of characters, without NUL: 'normal', 'silverman', 'sj' or 'ucv'!";
%! unknown = "is unknown: use 'normal', 'silverman', 'sj' or 'ucv'!";
%! cases = {
%!   "[a, b] = ravlo_bandwidth (1:3)", usage, "ravlo_bandwidth: Too many output arguments!"
%!   "ravlo_bandwidth (1:3, 'sj', 1)", usage, "ravlo_bandwidth: Wrong number of input arguments!"
%!   "ravlo_bandwidth ('abc')", "", novalues
%!   "ravlo_bandwidth ({1, 2})", "", novalues
%!   "ravlo_bandwidth (sparse ([1 0 3]))", "", novalues
%!   "ravlo_bandwidth (1:3, ['s'; 'j'])", "", notarow
%!   "ravlo_bandwidth (1:3, ['sj' char(0)])", "", notarow
%!   "ravlo_bandwidth ([1e-310 2e-310 3e-310])", "", "ravlo_bandwidth: Input 1 (the sample x) spreads too narrow: the bandwidth underflows (below 2.2251e-308)!"
%!   "ravlo_bandwidth ([realmax -realmax], 'ucv')", "", "ravlo_bandwidth: Input 1 (the sample x) spreads too wide: the bandwidth overflows!"
%!   "ravlo_bandwidth ([1 2i 3])", "", "ravlo_bandwidth: Input 1 (the sample x) must be real, not complex!"
%!   "ravlo_bandwidth ([1 NaN 3 NaN])", "", "ravlo_bandwidth: Input 1 (the sample x) holds 2 NaN values: remove them first, they are not dropped!"
%!   "ravlo_bandwidth ([])", "", "ravlo_bandwidth: Input 1 (the sample x) needs at least two finite values (it has 0)!"
%!   "ravlo_bandwidth ([5 Inf])", "", "ravlo_bandwidth: Input 1 (the sample x) needs at least two finite values (it has 1)!"
%!   "ravlo_bandwidth ([5 6 -Inf])", "", "ravlo_bandwidth: Input 1 (the sample x) holds infinite values: no bandwidth can be chosen!"
%!   "ravlo_bandwidth ([3 3 3], 'sj')", "", "ravlo_bandwidth: Input 1 (the sample x) has zero spread (all values are equal): no bandwidth can be chosen!"
%!   "ravlo_bandwidth ([1 5 5 5 5 9], 'sj')", "", "ravlo_bandwidth: Input 1 (the sample x) has no spread the rule can use (a zero standard deviation or, for 'sj', a zero interquartile range)! Use 'silverman', 'normal' or 'ucv'."
%!   "ravlo_bandwidth (1:3, 'bcv')", "", ["ravlo_bandwidth: Input 2 (the method) 'bcv' " unknown]
%!   "ravlo_bandwidth (1:3, '')", "", ["ravlo_bandwidth: Input 2 (the method) '' " unknown]
%!   "ravlo_bandwidth (1:3, 2)", "", "ravlo_bandwidth: Input 2 (the method) must be a text: 'normal', 'silverman', 'sj' or 'ucv'!"
%! };
%! for k = 1:rows (cases)
%!   [printed, msg] = outcome (cases{k, 1});
%!   assert (printed, cases{k, 2}, cases{k, 1});
%!   assert (msg, cases{k, 3}, cases{k, 1});
%! endfor

## 'normal' is the bandwidth ravlo takes when given none: the same estimate,
## bit for bit; and it is the normal reference rule.
%!test
%! x = [1.1 2.3 1.7 2.9 2.2 1.4 2.6 1.9 5.5];
%! xi = 0:0.25:6;
%! assert (ravlo (xi, x, ravlo_bandwidth (x)), ravlo (xi, x));
%! assert (ravlo_bandwidth (x, "normal"), ravlo_bandwidth (x));
%! assert (ravlo_bandwidth (x), 1.06 * std (x) * numel (x)^(-1/5), 1e-15);

## The sample is a flat list: its shape does not matter; the result is a double scalar.
%!test
%! x = randn (6, 7);
%! for m = {"normal", "silverman", "sj", "ucv"}
%!   h = ravlo_bandwidth (x, m{1});
%!   assert (class (h), "double");
%!   assert (size (h), [1 1]);
%!   assert (ravlo_bandwidth (x(:)', upper (m{1})), h);
%! endfor

## 'silverman' against Octave's own quantiles of type 7.
%!test
%! x = exp (randn (1, 333));
%! q = quantile (x, [0.25 0.75], 2, 7);
%! want = 0.9 * min (std (x), (q(2) - q(1)) / 1.34) * numel (x)^(-0.2);
%! assert (ravlo_bandwidth (x, "silverman"), want, 1e-14 * want);

## The module built for Octave against R's bandwidths (tolerances as in the
## unit tests of the core, bandwidth_select_test.cpp).
%!test
%! refs = references ();
%! assert (numel (refs), 7);
%! for r = refs
%!   assert (ravlo_bandwidth (r.x, "silverman"), r.nrd0, 1e-14 * r.nrd0);
%!   assert (ravlo_bandwidth (r.x, "sj"), r.sj, 1e-12 * r.sj);
%!   assert (ravlo_bandwidth (r.x, "ucv"), r.ucv, 1e-10 * r.ucv);
%! endfor

## A sample of any numeric class or logical gives what its values as doubles
## give, bit for bit, by every method.
%!test
%! x = randn (1, 200);
%! for m = {"normal", "silverman", "sj", "ucv"}
%!   assert (ravlo_bandwidth (single (x), m{1}), ravlo_bandwidth (double (single (x)), m{1}));
%!   for c = {"int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"}
%!     to = str2func (c{1});
%!     y = to (40 + 10 * x);
%!     assert (ravlo_bandwidth (y, m{1}), ravlo_bandwidth (double (y), m{1}), [c{1} " " m{1}]);
%!   endfor
%!   assert (ravlo_bandwidth (mod (1:50, 2) == 0, m{1}), ravlo_bandwidth (double (mod (1:50, 2) == 0), m{1}));
%! endfor

## At the ends of the double range, the unit sample's bandwidth scaled (the
## search is on the sample scaled to about 1, exactly by a power of two).
%!test
%! u = [-1 1 0 0.25];
%! for m = {"normal", "silverman", "sj", "ucv"}
%!   for c = [1e308 1e-162 1e-300]
%!     assert (ravlo_bandwidth (c * u, m{1}), c * ravlo_bandwidth (u, m{1}), -1e-14);
%!   endfor
%!   assert (ravlo_bandwidth (2^-1000 * u, m{1}), 2^-1000 * ravlo_bandwidth (u, m{1}));
%! endfor
%! ## ravlo's own default bandwidth there too.
%! assert (ravlo (0, 1e-162 * u) * 1e-162, ravlo (0, u), -1e-14);

## The worked example of docs/bandwidth.md: the normal rule merges the small mode
## into the large one, the plug-in keeps the two apart.
%!test
%! figure ("visible", "off");
%! [modes, h] = bandwidth_example ();
%! close all
%! assert (modes, [1 2]);
%! assert (h(2) < h(1));
