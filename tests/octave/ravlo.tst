## Tests of the ravlo extension as GNU Octave runs it: the worked examples of
## its help text, its messages as Octave shows them, and its edge cases.
## Run by run_tst.m, which puts ravlo.mex and the examples on the path.

## References the module is held to: the plain Gaussian estimates written out,
## and the normal reference rule for the bandwidth.
%!function r = pdf_ref (xi, x, h)
%!  r = sum (exp (-0.5 * ((xi(:)' - x(:)) / h).^2), 1) / (numel (x) * h) / sqrt (2*pi);
%!  r = reshape (r, size (xi));
%!endfunction

%!function r = cdf_ref (xi, x, h)
%!  r = mean (0.5 * (1 + erf ((xi(:)' - x(:)) / h / sqrt (2))), 1);
%!  r = reshape (r, size (xi));
%!endfunction

%!function h = h_ref (x)
%!  h = 1.06 * std (x(:)) * numel (x)^(-1/5);
%!endfunction

## What a call prints and the error it raises ("" for none), as Octave shows them.
%!function [printed, msg] = outcome (call)
%!  msg = "";
%!  printed = evalc (sprintf ("try, %s; catch err__, msg = err__.message; end", call));
%!endfunction

## assert (got, want) inside a loop over a table, so that a failure names its row.
%!function assert_row (what, got, want)
%!  try
%!    assert (got, want);
%!  catch err
%!    error ("%s\n%s", what, err.message);
%!  end_try_catch
%!endfunction

## Example 1 against its own sum formula, to rounding; the others against the
## true distribution, as close as a sample of their size allows.
%!test
%! seed_generators (2017);
%! ex = ravlo_examples ();
%! assert (numel (ex), 5);
%! limits = [1e-12, 0.02, 0.05, 0.02, 0.03];
%! for k = 1:5
%!   [value, what] = run_ravlo_example (k, ex(k).code);
%!   close all
%!   assert (value < limits(k), "example %d (%s): %s = %g, over %g",
%!           k, ex(k).title, what, value, limits(k));
%! endfor

## The help text, printed by a call without arguments.
%!shared t, version
%! t = evalc ("ravlo");
%! version = strtrim (fileread (fullfile (fileparts (which ("ravlo")), "version.txt")));
%!assert (sum (t == "\n"), 75)
%!assert (strncmp (t, " Function to calculate the kernel density estimate.\n", 52))
%!assert (t(end-33:end), "  Here the LOBATTO rule is used.\n\n")
%!assert (isempty (strfind (t, "%%")))    # no doubled percent sign
%!assert (numel (strfind (t, "% ")), 9)   # the single percent signs of the examples
%!assert (! isempty (regexp (t, ["\n This is version " regexptranslate("escape", version) " from \\w{3} [ \\d]\\d \\d{4} of file \\S+help\\.cpp\\.\n"], "once")))
## No shared variables from here: test prints them with every failure, and a
## %!test block assigning one of their names would change them.
%!shared

## Called with an output, the module assigns none; the complaint is Octave's own.
%!test
%! [~, msg] = outcome ("a = ravlo ()");
%! assert (isempty (strfind (msg, "ravlo:")));

## What the module prints, if anything, and the error it raises.
%!test
%! usage = ["Function call : [fi] = ravlo(xi,x,[h],[lb,ub],[type])\n" ...
%!          "                [fi] = ravlo(xi,x,[lb,ub],[type])\n" ...
%!          "                [fi] = ravlo(xi,x,[type])\n"];
%! cases = {
%!   "[a, b] = ravlo (1:3, 1:3)", usage, "ravlo: Too many ouput arguments!"
%!   "ravlo (1:3)", usage, "ravlo: Wrong number of input arguments!"
%!   "ravlo (1, 2, 3, 4, 5, 6)", usage, "ravlo: Wrong number of input arguments!"
%!   "ravlo (1:3, [1 2i])", "", "ravlo: Some values are complex! This is invalid."
%!   "ravlo (1:3, 1:3, 0.3, 0.4)", "Parameter 4 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
%!   "ravlo (1:3, 1:3, 0.3, [1 2 3])", "Parameter 4 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
%!   "ravlo (1:3, 1:3, 'cdf', 'pdf')", "Parameter 4 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
%!   "ravlo (1:3, 1:3, [])", "Parameter 3 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
%!   "ravlo (1:3, [], [0 3], 'cdf')", "", "ravlo: Required tolerance not reached in f() to calculate the CDF!"
%! };
%! for k = 1:rows (cases)
%!   [printed, msg] = outcome (cases{k, 1});
%!   assert_row ([cases{k, 1} " printed"], printed, cases{k, 2});
%!   assert_row ([cases{k, 1} " error"], msg, cases{k, 3});
%! endfor

## Which input is the bandwidth, which the bounds and which the type.
%!shared xi, x, h0
%! xi = 0:0.25:4;
%! x = [1.1 2.3 1.7 2.9 2.2 1.4 2.6 1.9];
%! h0 = h_ref (x);
%!assert (ravlo (xi, x), pdf_ref (xi, x, h0), 1e-15)                  # default density
%!assert (ravlo (xi, x, 0.3), pdf_ref (xi, x, 0.3), 1e-15)            # given h
%!assert (ravlo (xi, x, "cdf"), cdf_ref (xi, x, h0), 1e-15)           # distribution
%!assert (ravlo (xi, x, "cdfx"), cdf_ref (xi, x, h0), 1e-15)          # first three characters
%!assert (ravlo (xi, x, "CDF"), pdf_ref (xi, x, h0), 1e-15)           # case-sensitive
%!assert (ravlo (xi, x, "pdfx"), pdf_ref (xi, x, h0), 1e-15)          # other text
%!assert (ravlo (xi, x, ""), pdf_ref (xi, x, h0), 1e-15)              # empty text
%!assert (ravlo (xi, x, "c"), pdf_ref (xi, x, 99), 1e-15)             # one character is a bandwidth
%!assert (ravlo (xi, x, 0.3, "c"), pdf_ref (xi, x, 0.3), 1e-15)       # then the type
%!assert (ravlo (xi, x, "cdf", 0.3), cdf_ref (xi, x, 0.3), 1e-15)     # any order
%!assert (ravlo (xi, x, true), pdf_ref (xi, x, 1), 1e-15)             # logical bandwidth
%!assert (ravlo (xi, x, int8 (2)), pdf_ref (xi, x, 2), 1e-15)         # integer bandwidth
%!assert (ravlo (xi, x, single (0.5)), pdf_ref (xi, x, 0.5), 1e-15)   # single bandwidth
%!assert (ravlo (xi, x, [0 0]), ravlo (xi, x))                        # [0 0] is no bounds
%!assert (ravlo (xi, x, [-inf inf]), ravlo (xi, x))                   # [-inf inf] is no bounds
%!assert (ravlo (xi, x, [-1e20 1e20], "cdf"), ravlo (xi, x, "cdf"))   # [-1e20 1e20] is no bounds
%!assert (ravlo (xi, x, [-1e20 inf], "cdf"), ravlo (xi, x, "cdf"))    # and so is [-1e20 inf]
## An open side is open at any scale: the results of scale 1, scaled.
%!test
%! y = exp (1.5 * sin (1:500));
%! assert (ravlo (1e20 * [1 2], 1e20 * y, [0 inf], "cdf"), ravlo ([1 2], y, [0 inf], "cdf"), 1e-12)
%! assert (ravlo (-2^-990 * [1 2], -2^-990 * y, [-inf 0]) * 2^-990, ravlo ([1 2], y, [0 inf]))
%!assert (ravlo (xi, x, [2.5 0.5]), ravlo (xi, x, [0.5 2.5]))         # bounds in either order
## Ranges, as Octave keeps 0:0.1:50, are read like the matrices they stand for.
%!assert (ravlo (0:0.5:3, x), ravlo ([0 0.5 1 1.5 2 2.5 3], x))
## So are Octave's diagonal matrices, and a 2x2 text is read in storage order ("cfd").
%!assert (ravlo (eye (3), x), ravlo (full (eye (3)), x))
%!assert (ravlo (xi, x, ["cd"; "fx"]), ravlo (xi, x))

## The result has the points' shape, folded to two dimensions as the module sees them.
%!shared x
%! x = randn (4, 5);
%!assert (size (ravlo (rand (3, 4), x)), [3 4])
%!assert (size (ravlo (rand (2, 3, 4), x)), [2 12])
%!assert (size (ravlo (zeros (0, 5), x)), [0 5])
%!assert (size (ravlo (zeros (0, 5), x, [0 1], "cdf")), [0 5])
%!test
%! p = rand (2, 3, 4);
%! assert (ravlo (p, x), reshape (pdf_ref (p(:)', x, h_ref (x)), 2, 12), 1e-15);  # values in storage order

## Bounded estimates: NaN bounds, points outside, and the boundary correction.
%!shared x
%! x = [0.7 1.2 1.9 2.2 1.5 0.9 2.4 1.1];
%!assert (ravlo ([-1 0 0.5 1 NaN], x, [0 NaN]), zeros (1, 5))          # NaN bound: zeros
%!assert (ravlo ([-1 0 0.5 1 NaN], x, [0 NaN], "cdf"), zeros (1, 5))   # NaN bound, distribution: zeros
%!assert (ravlo ([0.5 1 1.5], x, [NaN 1]), [0 NaN 0])                  # NaN first bound: [1, 1]
%!assert (ravlo ([0.5 1 1.5], x, [1 1], "cdf"), [0 0 1])               # [1, 1] distribution
%!test
%! f = ravlo ([-1 0 0.5 1 2 NaN], x, [0 inf], "cdf");
%! assert (f([1 2 6]), [0 0 0]);                          # at or below 0, and NaN, give 0
%! assert (all (f(3:5) > 0) && all (diff (f(3:5)) > 0));  # rising inside
%!test
%! g = ravlo ([0.5 2.5 1], x, [0.5 2.5], "cdf");
%! assert (g(1:2), [0 1]);                                # exactly 0 and 1 at the bounds
## The boundary correction keeps a uniform sample's density level at its bounds.
%!test
%! u = 0.5 + ((0:9999) + 0.5) * 2 / 10000;
%! assert (ravlo ([0.5 2.5], u, [0.5 2.5]), [0.5 0.5], 1e-6);
%! assert (ravlo ([0.5 2.5], u), [0.25 0.25], 1e-3);     # the plain estimate halves there

## Bounds far from the sample leave the distribution as it is unbounded.
%!shared
%!test
%! randn ("state", 7);
%! x = 2 + 0.5 * randn (1, 1000);
%! p = [0 1 1.5 2 2.5 3 3.9];
%! plain = ravlo (p, x, "cdf");
%! assert (ravlo (p, x, [-inf 4], "cdf"), plain, 2e-3);
%! assert (ravlo (p, x, [-50 50], "cdf"), plain, 2e-3);
%! assert (ravlo (p(2:end), x, [0 inf], "cdf"), plain(2:end), 2e-3);
%! far = ravlo ([4 100 1e3 1e6], x, [0 inf], "cdf");
%! assert (far, [1 1 1 1], 1e-3);                    # near 1 beyond the sample
%! assert (far(2:4), [far(2) far(2) far(2)]);        # and it stays put

## Inputs of a kind the module does not read.
%!test
%! novalues = "must be a full numeric or logical array! Please convert it with double() or full().";
%! cases = {
%!   "ravlo ('abc', 1:3)", ["ravlo: Input 1 " novalues]
%!   "ravlo (1:3, sparse (1:3))", ["ravlo: Input 2 " novalues]
%!   "ravlo (1:3, sparse ([true false true]))", ["ravlo: Input 2 " novalues]
%!   "ravlo ({1, 2}, 1:3)", ["ravlo: Input 1 " novalues]
%!   "ravlo (1:3, struct ('a', 1))", ["ravlo: Input 2 " novalues]
%!   "ravlo (1:3, @sin)", ["ravlo: Input 2 " novalues]
%!   "ravlo (1:3, single ([1 2i]))", "ravlo: Some values are complex! This is invalid."
%!   "ravlo (1:3, 1:3, 'cd')", ["ravlo: Input 3 (the bounds [lb,ub]) " novalues]
%!   "ravlo (1:3, 1:3, 0.3, {0, 4})", ["ravlo: Input 4 (the bounds [lb,ub]) " novalues]
%!   "ravlo (1:3, 1:3, sparse ([0 4]))", ["ravlo: Input 3 (the bounds [lb,ub]) " novalues]
%!   "ravlo (1:3, 1:3, {1})", "ravlo: Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"
%!   "ravlo (1:3, 1:3, [0 4], @sin)", "ravlo: Input 4 (the smoothing factor h) must be a numeric, logical or char scalar!"
%!   "ravlo (1:3, 1:3, struct ())", "ravlo: Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"
%!   "ravlo (1:3, 1:3, sparse (0.3))", "ravlo: Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"
%! };
%! for k = 1:rows (cases)
%!   [~, msg] = outcome (cases{k, 1});
%!   assert_row (cases{k, 1}, msg, cases{k, 2});
%! endfor

## Points, sample and bounds of every numeric class and logical: on each path
## the bits of the call with double() of the same values; the result is double.
%!test
%! classes = {"single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "logical"};
%! calls = {{}, {"cdf"}, {[7 0]}, {[7 0], "cdf"}};
%! for c = classes
%!   to = str2func (c{1});
%!   if (strcmp (c{1}, "logical"))
%!     p = [0 1 1 0]; x = [1 0 1 1 0]; opts = {{}, {"cdf"}, {[1 0]}, {[1 0], "cdf"}};
%!   elseif (any (strcmp (c{1}, {"single", "int8", "int16", "int32", "int64"})))
%!     p = [-3 -1 0 1 2 3 4 8]; x = [-2 1 2 3 3 3 4 5 6 -1 3 4]; opts = calls;
%!   else
%!     p = 0:7; x = [1 2 2 3 3 3 4 5 6 2 3 4]; opts = calls;
%!   endif
%!   if (strcmp (c{1}, "single"))
%!     p = p + 0.1; x = x / 3;      # fractions a single holds, not exactly a double's
%!   endif
%!   for k = 1:numel (opts)
%!     o = opts{k};
%!     want = ravlo (double (to (p)), double (to (x)), o{:});
%!     got = ravlo (to (p), to (x), o{:});
%!     assert (class (got), "double");
%!     assert_row (sprintf ("%s, path %d", c{1}, k), got, want);   # exact: assert's default tolerance is 0
%!     if (numel (o) > 0 && ! ischar (o{1}))
%!       b = o; b{1} = to (o{1});
%!       assert_row (sprintf ("%s bounds, path %d", c{1}, k), ravlo (to (p), to (x), b{:}), want);
%!     endif
%!   endfor
%! endfor
## 64-bit integers beyond 2^53 round as double() rounds them.
%!test
%! big = int64 (2)^53 + 1;
%! assert (ravlo ([big -big intmax("int64")], int64 ([1 2 3]) * big), ravlo (double ([big -big intmax("int64")]), double (int64 ([1 2 3]) * big)));
%! assert (ravlo (0:3, uint64 ([1 2 intmax("uint64")])), ravlo (0:3, double (uint64 ([1 2 intmax("uint64")]))));

## Sample values outside the bounds: one warning per call with its identifier,
## the results as they are, and silent once the identifier is turned off.
%!test
%! x = [-0.5 0.2 0.4 0.9 1.3 2.6 0.7 -0.1];
%! id = "ravlo:sampleOutsideBounds";
%! text = "ravlo: 3 of the 8 sample values lie outside the bounds [0,2]: they are used as given.";
%! state = warning ("query", id);
%! unwind_protect
%!   warning ("on", id);
%!   lastwarn ("", "");
%!   printed = evalc ("f = ravlo ([0 0.5 1], x, [0 2], 'cdf');");
%!   [msg, msgid] = lastwarn ();
%!   assert (msg, text);
%!   assert (msgid, id);
%!   assert (numel (strfind (printed, "warning: ravlo:")), 1);
%!   assert (! isempty (strfind (printed, text)));
%!   lastwarn ("", "");
%!   ravlo ([0 0.5 1], x, [-1 3]);                  # every value inside: no warning
%!   ravlo ([0 0.5 1], x, [-inf inf]);              # no bounds in force
%!   assert (lastwarn (), "");
%!   warning ("off", id);
%!   printed = evalc ("g = ravlo ([0 0.5 1], x, [0 2], 'cdf');");
%!   assert (printed, "");
%!   assert (lastwarn (), "");
%!   assert (g, f);
%! unwind_protect_cleanup
%!   warning (state.state, id);
%! end_unwind_protect

## Bounded distributions from a degenerate sample or bandwidth.
%!test
%! tol = "ravlo: Required tolerance not reached in f() to calculate the CDF!";
%! cases = {
%!   "ravlo (0.5:0.5:2, [], [0 3], 'cdf')"
%!   "ravlo (0.5:0.5:2, 1.2, [0 3], 'cdf')"
%!   "ravlo (0.5:0.5:2, [1 1.5 2], 0, [0 3], 'cdf')"
%!   "ravlo (0.5:0.5:2, [1 1.5 2], NaN, [0 3], 'cdf')"
%!   "ravlo (0.5:0.5:2, [1 NaN 2], [0 3], 'cdf')"
%!   "ravlo (0.5:0.5:2, [1 Inf 2], [0 3], 'cdf')"
%! };
%! for k = 1:numel (cases)
%!   [~, msg] = outcome (cases{k});
%!   assert_row (cases{k}, msg, tol);
%! endfor

## A bandwidth far below the size of the values it meets: no value.
%!test
%! [~, msg] = outcome ("ravlo (0.5:0.5:2, [1 1.5 2], 1e-300, [-1e300 1e300], 'cdf')");
%! assert_row ("h = 1e-300", msg, sprintf (["ravlo: The smoothing factor h = %.17g is too small for the values near 1: ", ...
%!                                          "the CDF cannot be integrated in double precision there! Use a larger h."], 1e-300));

## Random samples: within the tolerance of a tight integral of the density,
## and rising.
%!test
%! rand ("seed", 4);
%! d = rand (1, 1e4);
%! x = (0.5:1000) / 1000;
%! F = ravlo (x, d, [0 1], "cdf");
%! assert (min (diff (F)) >= 0);
%! ref = quadgk (@(t) ravlo (t, d, [0 1]), 0, 0.8605, "AbsTol", 1e-12, "RelTol", 1e-12);
%! assert (F(861), ref, 1e-4);
%! assert (ravlo (0.8605, d, [0 1], "cdf"), F(861));

## Samples sparse against the bandwidth: the bounded distribution function
## keeps its mass (bounds far from the samples, so it must agree with the
## plain one) and rises with x.
%!test
%! rand ("seed", 7);
%! u = rand (1, 200);
%! f = ravlo ([.25 .5 .75], u, 2e-4, [-1 2], "cdf");
%! assert (f, ravlo ([.25 .5 .75], u, 2e-4, "cdf"), 1e-4);
%! assert (all (diff (f) > 0));
%! assert (ravlo ([.25 .5 .75], u, 2e-4, [0 1], "cdf"), ravlo ([.25 .5 .75], u, 2e-4, "cdf"), 1e-3);
%!assert (ravlo ([5e5 1e6], [0 1e6], 1, [-10 1e6+10], "cdf"), [0.5 0.75], 1e-4)

## Bounds narrow against the bandwidth: the corrected density tends to the
## local-linear limit (1 at the centre of bounds the sample fills evenly),
## never NaN or Inf; where even that cannot be formed the call says so.
%!test
%! rand ("seed", 7);
%! u = rand (1, 200);
%! lim = ravlo ([0 .5 1], u, 1e4, [0 1]);
%! assert (lim(2), 1, 1e-9);
%! for h = [1e6 1e9 1e10 1e11 1e50]
%!   assert (ravlo ([0 .5 1], u, h, [0 1]), lim, 1e-7);
%! endfor
%! for h = [1e5 1e10]
%!   assert (ravlo (linspace (0, .01, 5), [0 1], h, [0 .01]), [0 0 100 14950 29800], 0.03);
%! endfor
%!error <The bounds \[-3,3\] are too narrow for the smoothing factor h = 1\.0000000000000001e\+300: the boundary correction cannot be formed!> ravlo (0, 0, 1e300, [-3 3], "cdf")
%!error <The bounds \[0,1\] are too narrow> ravlo ([0 .5 1], rand (1, 20), 1e300, [0 1])

## Values beyond 1e154: the default bandwidth does not overflow.
%!assert (ravlo ([-1 0 .5 3]*1e200, [-1 0 1 2]*1e200, "cdf"), ravlo ([-1 0 .5 3], [-1 0 1 2], "cdf"), 1e-14)
%!assert (ravlo ([-1 0 .5 3]*1e200, [-1 0 1 2]*1e200) * 1e200, ravlo ([-1 0 .5 3], [-1 0 1 2]), -1e-14)

## Worker threads: the same values at every thread count; the workers stay
## parked between calls, end when the module is cleared, and start again with
## the next call. The test leaves them running, so that Octave exits with
## live workers too.
%!test
%! threads = @() numel (dir ("/proc/self/task")) - 2;
%! randn ("state", 3);
%! x = randn (1, 2000);
%! calls = {@() ravlo (-4:0.05:4, x), @() ravlo (-4:0.05:4, x, [-1 2], "cdf")};
%! unwind_protect
%!   unsetenv ("RAVLO_THREADS");
%!   ref = cellfun (@(f) f (), calls, "uniformoutput", false);
%!   clear ("ravlo");
%!   base = threads ();
%!   for t = {"2", "7", "auto", "3"}
%!     setenv ("RAVLO_THREADS", t{1});
%!     for c = 1:numel (calls)
%!       assert_row (sprintf ("call %d, RAVLO_THREADS=%s", c, t{1}), calls{c} (), ref{c});
%!     endfor
%!     assert (threads () > base);
%!   endfor
%!   clear ("ravlo");
%!   for k = 1:200
%!     if (threads () == base)
%!       break;
%!     endif
%!     pause (0.01);
%!   endfor
%!   assert (threads (), base);
%!   setenv ("RAVLO_THREADS", "auto");
%!   assert (calls{2} (), ref{2});
%!   clear -f
%!   assert (ravlo (-4:0.05:4, x), ref{1});
%! unwind_protect_cleanup
%!   unsetenv ("RAVLO_THREADS");
%! end_unwind_protect
