## Tests of the ravlo extension as GNU Octave runs it: the worked examples of
## its help text, its messages as Octave shows them, and its edge cases.
##   octave-cli tests/octave/run_tests.m <folder holding ravlo.mex>
## Ends with the line "N passed, M failed" and exits non-zero on any failure.
1;

function r = pdf_ref (xi, x, h)
  r = sum (exp (-0.5 * ((xi(:)' - x(:)) / h).^2), 1) / (numel (x) * h) / sqrt (2*pi);
  r = reshape (r, size (xi));
endfunction

function r = cdf_ref (xi, x, h)
  r = mean (0.5 * (1 + erf ((xi(:)' - x(:)) / h / sqrt (2))), 1);
  r = reshape (r, size (xi));
endfunction

function h = h_ref (x)
  h = 1.06 * std (x(:)) * numel (x)^(-1/5);
endfunction

## What a call prints and the error it raises ("" for none), as Octave shows them.
function [printed, msg] = outcome (call)
  msg = "";
  printed = evalc (sprintf ("try, %s; catch err__, msg = err__.message; end", call));
endfunction

function expect_close (got, want, tol, what)
  if (! isequal (size (got), size (want)))
    error ("%s: size %s, expected %s", what, mat2str (size (got)), mat2str (size (want)));
  endif
  bad = abs (got - want) > tol | isnan (got) != isnan (want);
  if (any (bad(:)))
    k = find (bad, 1);
    error ("%s: element %d is %.17g, expected %.17g", what, k, got(k), want(k));
  endif
endfunction

function expect_equal (got, want, what)
  if (! isequaln (got, want))
    error ("%s: got %s, expected %s", what, disp_value (got), disp_value (want));
  endif
endfunction

function s = disp_value (v)
  if (ischar (v))
    s = ["\"" strrep(v, "\n", "\\n") "\""];
  else
    s = mat2str (v, 17);
  endif
endfunction

function test_worked_examples ()
  seed_generators (2017);
  ex = ravlo_examples ();
  expect_equal (numel (ex), 5, "number of examples");
  ## Example 1 against its own sum formula, to rounding; the others against
  ## the true distribution, as close as a sample of their size allows.
  limits = [1e-12, 0.02, 0.05, 0.02, 0.03];
  for k = 1:5
    [value, what] = run_ravlo_example (k, ex(k).code);
    close all
    if (! (value < limits(k)))
      error ("example %d (%s): %s = %g, over %g", k, ex(k).title, what, value, limits(k));
    endif
  endfor
endfunction

function test_help_text ()
  t = evalc ("ravlo");
  expect_equal (sum (t == "\n"), 75, "printed lines");
  expect_equal (strncmp (t, " Function to calculate the kernel density estimate.\n", 52), true, "first line");
  expect_equal (t(end-33:end), "  Here the LOBATTO rule is used.\n\n", "last lines");
  expect_equal (isempty (strfind (t, "%%")), true, "no doubled percent sign");
  expect_equal (numel (strfind (t, "% ")), 9, "single percent signs");
  expect_equal (! isempty (regexp (t, "\n This is version 3\\.0 from \\w{3} [ \\d]\\d \\d{4} of file \\S+help\\.cpp\\.\n", "once")), true, "version line");
  ## Called with an output, the module assigns none; the complaint is Octave's own.
  [~, msg] = outcome ("a = ravlo ()");
  expect_equal (isempty (strfind (msg, "ravlo:")), true, "no error from ravlo itself");
endfunction

function test_messages ()
  usage = ["Function call : [fi] = ravlo(xi,x,[h],[lb,ub],[type])\n" ...
           "                [fi] = ravlo(xi,x,[lb,ub],[type])\n" ...
           "                [fi] = ravlo(xi,x,[type])\n"];
  cases = {
    "[a, b] = ravlo (1:3, 1:3)", usage, "ravlo: Too many ouput arguments!"
    "ravlo (1:3)", usage, "ravlo: Wrong number of input arguments!"
    "ravlo (1, 2, 3, 4, 5, 6)", usage, "ravlo: Wrong number of input arguments!"
    "ravlo (1:3, [1 2i])", "", "ravlo: Some values are complex! This is invalid."
    "ravlo (1:3, 1:3, 0.3, 0.4)", "Parameter 4 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
    "ravlo (1:3, 1:3, 0.3, [1 2 3])", "Parameter 4 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
    "ravlo (1:3, 1:3, 'cdf', 'pdf')", "Parameter 4 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
    "ravlo (1:3, 1:3, [])", "Parameter 3 is unrecognized! Please check!\n", "ravlo: Wrong parameter! "
    "ravlo (1:3, [], [0 3], 'cdf')", "", "ravlo: Required tolerance not reached in f() to calculate the CDF!"
  };
  for k = 1:size (cases, 1)
    [printed, msg] = outcome (cases{k, 1});
    expect_equal (printed, cases{k, 2}, [cases{k, 1} " printed"]);
    expect_equal (msg, cases{k, 3}, [cases{k, 1} " error"]);
  endfor
endfunction

function test_paths_and_recognition ()
  xi = 0:0.25:4;
  x = [1.1 2.3 1.7 2.9 2.2 1.4 2.6 1.9];
  h0 = h_ref (x);
  expect_close (ravlo (xi, x), pdf_ref (xi, x, h0), 1e-15, "default density");
  expect_close (ravlo (xi, x, 0.3), pdf_ref (xi, x, 0.3), 1e-15, "given h");
  expect_close (ravlo (xi, x, "cdf"), cdf_ref (xi, x, h0), 1e-15, "distribution");
  expect_close (ravlo (xi, x, "cdfx"), cdf_ref (xi, x, h0), 1e-15, "first three characters");
  expect_close (ravlo (xi, x, "CDF"), pdf_ref (xi, x, h0), 1e-15, "case-sensitive");
  expect_close (ravlo (xi, x, "pdfx"), pdf_ref (xi, x, h0), 1e-15, "other text");
  expect_close (ravlo (xi, x, ""), pdf_ref (xi, x, h0), 1e-15, "empty text");
  expect_close (ravlo (xi, x, "c"), pdf_ref (xi, x, 99), 1e-15, "one character is a bandwidth");
  expect_close (ravlo (xi, x, 0.3, "c"), pdf_ref (xi, x, 0.3), 1e-15, "then the type");
  expect_close (ravlo (xi, x, "cdf", 0.3), cdf_ref (xi, x, 0.3), 1e-15, "any order");
  expect_close (ravlo (xi, x, true), pdf_ref (xi, x, 1), 1e-15, "logical bandwidth");
  expect_close (ravlo (xi, x, int8 (2)), pdf_ref (xi, x, 2), 1e-15, "integer bandwidth");
  expect_close (ravlo (xi, x, single (0.5)), pdf_ref (xi, x, 0.5), 1e-15, "single bandwidth");
  expect_equal (ravlo (xi, x, [0 0]), ravlo (xi, x), "[0 0] is no bounds");
  expect_equal (ravlo (xi, x, [-inf inf]), ravlo (xi, x), "[-inf inf] is no bounds");
  expect_equal (ravlo (xi, x, [-1e20 1e20], "cdf"), ravlo (xi, x, "cdf"), "[-1e20 1e20] is no bounds");
  expect_equal (ravlo (xi, x, [2.5 0.5]), ravlo (xi, x, [0.5 2.5]), "bounds in either order");
  ## Ranges, as Octave keeps 0:0.1:50, are read like the matrices they stand for.
  expect_equal (ravlo (0:0.5:3, x), ravlo ([0 0.5 1 1.5 2 2.5 3], x), "a range");
  ## So are Octave's diagonal matrices, and a 2x2 text is read in storage order ("cfd").
  expect_equal (ravlo (eye (3), x), ravlo (full (eye (3)), x), "a diagonal matrix");
  expect_equal (ravlo (xi, x, ["cd"; "fx"]), ravlo (xi, x), "a text matrix");
endfunction

function test_shapes ()
  x = randn (4, 5);
  expect_equal (size (ravlo (rand (3, 4), x)), [3 4], "3x4");
  expect_equal (size (ravlo (rand (2, 3, 4), x)), [2 12], "2x3x4");
  expect_equal (size (ravlo (zeros (0, 5), x)), [0 5], "0x5");
  expect_equal (size (ravlo (zeros (0, 5), x, [0 1], "cdf")), [0 5], "0x5 bounded");
  p = rand (2, 3, 4);
  expect_close (ravlo (p, x), reshape (pdf_ref (p(:)', x, h_ref (x)), 2, 12), 1e-15, "values in storage order");
endfunction

function test_bounds ()
  x = [0.7 1.2 1.9 2.2 1.5 0.9 2.4 1.1];
  expect_equal (ravlo ([-1 0 0.5 1 NaN], x, [0 NaN]), zeros (1, 5), "NaN bound: zeros");
  expect_equal (ravlo ([-1 0 0.5 1 NaN], x, [0 NaN], "cdf"), zeros (1, 5), "NaN bound, distribution: zeros");
  expect_equal (ravlo ([0.5 1 1.5], x, [NaN 1]), [0 NaN 0], "NaN first bound: [1, 1]");
  expect_equal (ravlo ([0.5 1 1.5], x, [1 1], "cdf"), [0 0 1], "[1, 1] distribution");
  f = ravlo ([-1 0 0.5 1 2 NaN], x, [0 inf], "cdf");
  expect_equal (f([1 2 6]), [0 0 0], "at or below 0, and NaN, give 0");
  expect_equal (all (f(3:5) > 0) && all (diff (f(3:5)) > 0), true, "rising inside");
  g = ravlo ([0.5 2.5 1], x, [0.5 2.5], "cdf");
  expect_equal (g(1:2), [0 1], "exactly 0 and 1 at the bounds");
  ## The boundary correction keeps a uniform sample's density level at its bounds.
  u = 0.5 + ((0:9999) + 0.5) * 2 / 10000;
  d = ravlo ([0.5 2.5], u, [0.5 2.5]);
  expect_close (d, [0.5 0.5], 1e-6, "uniform density at the bounds");
  expect_close (ravlo ([0.5 2.5], u), [0.25 0.25], 1e-3, "plain estimate halves there");
endfunction

function test_far_bounds ()
  randn ("state", 7);
  x = 2 + 0.5 * randn (1, 1000);
  p = [0 1 1.5 2 2.5 3 3.9];
  plain = ravlo (p, x, "cdf");
  expect_close (ravlo (p, x, [-inf 4], "cdf"), plain, 2e-3, "[-inf 4]");
  expect_close (ravlo (p, x, [-50 50], "cdf"), plain, 2e-3, "[-50 50]");
  expect_close (ravlo (p(2:end), x, [0 inf], "cdf"), plain(2:end), 2e-3, "[0 inf]");
  far = ravlo ([4 100 1e3 1e6], x, [0 inf], "cdf");
  expect_close (far, [1 1 1 1], 1e-3, "near 1 beyond the sample");
  expect_equal (far(2:4), [far(2) far(2) far(2)], "and it stays put");
endfunction

function test_inputs_refused ()
  cases = {
    "ravlo (single (1:3), 1:3)", "ravlo: Input 1 must be a full double array! Please convert it with double() or full()."
    "ravlo (1:3, int32 (1:3))", "ravlo: Input 2 must be a full double array! Please convert it with double() or full()."
    "ravlo (1:3, [true false true])", "ravlo: Input 2 must be a full double array! Please convert it with double() or full()."
    "ravlo ('abc', 1:3)", "ravlo: Input 1 must be a full double array! Please convert it with double() or full()."
    "ravlo (1:3, sparse (1:3))", "ravlo: Input 2 must be a full double array! Please convert it with double() or full()."
    "ravlo ({1, 2}, 1:3)", "ravlo: Input 1 must be a full double array! Please convert it with double() or full()."
    "ravlo (1:3, struct ('a', 1))", "ravlo: Input 2 must be a full double array! Please convert it with double() or full()."
    "ravlo (1:3, @sin)", "ravlo: Input 2 must be a full double array! Please convert it with double() or full()."
    "ravlo (1:3, 1:3, 'cd')", "ravlo: Input 3 (the bounds [lb,ub]) must be a full double array! Please convert it with double()."
    "ravlo (1:3, 1:3, 0.3, int32 ([0 4]))", "ravlo: Input 4 (the bounds [lb,ub]) must be a full double array! Please convert it with double()."
    "ravlo (1:3, 1:3, sparse ([0 4]))", "ravlo: Input 3 (the bounds [lb,ub]) must be a full double array! Please convert it with double()."
    "ravlo (1:3, 1:3, {1})", "ravlo: Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"
    "ravlo (1:3, 1:3, [0 4], @sin)", "ravlo: Input 4 (the smoothing factor h) must be a numeric, logical or char scalar!"
    "ravlo (1:3, 1:3, struct ())", "ravlo: Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"
    "ravlo (1:3, 1:3, sparse (0.3))", "ravlo: Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"
  };
  for k = 1:size (cases, 1)
    [~, msg] = outcome (cases{k, 1});
    expect_equal (msg, cases{k, 2}, cases{k, 1});
  endfor
endfunction

function test_degenerate_bounded_distribution ()
  tol = "ravlo: Required tolerance not reached in f() to calculate the CDF!";
  cases = {
    "ravlo (0.5:0.5:2, [], [0 3], 'cdf')"
    "ravlo (0.5:0.5:2, 1.2, [0 3], 'cdf')"
    "ravlo (0.5:0.5:2, [1 1.5 2], 0, [0 3], 'cdf')"
    "ravlo (0.5:0.5:2, [1 1.5 2], NaN, [0 3], 'cdf')"
    "ravlo (0.5:0.5:2, [1 NaN 2], [0 3], 'cdf')"
    "ravlo (0.5:0.5:2, [1 Inf 2], [0 3], 'cdf')"
    "ravlo (0.5:0.5:2, [1 1.5 2], 1e-300, [-1e300 1e300], 'cdf')"
  };
  for k = 1:size (cases, 1)
    [~, msg] = outcome (cases{k});
    expect_equal (msg, tol, cases{k});
  endfor
endfunction

## ------------------------------------------------------------------ runner
args = argv ();
addpath (args{1});
addpath (fullfile (fileparts (mfilename ("fullpath")), "..", "..", "examples"));
warning ("off", "Octave:shadowed-function");
pkg load statistics
warning ("off", "Octave:gnuplot-graphics");
graphics_toolkit ("gnuplot");
set (0, "defaultfigurevisible", "off");

tests = {@test_worked_examples, @test_help_text, @test_messages, ...
         @test_paths_and_recognition, @test_shapes, @test_bounds, ...
         @test_far_bounds, @test_inputs_refused, @test_degenerate_bounded_distribution};
passed = 0;
failed = 0;
for k = 1:numel (tests)
  name = func2str (tests{k});
  try
    tests{k} ();
    passed++;
    printf ("ok      %s\n", name);
  catch err
    failed++;
    printf ("FAILED  %s: %s\n", name, err.message);
  end_try_catch
endfor
printf ("%d passed, %d failed\n", passed, failed);
exit (failed > 0);
