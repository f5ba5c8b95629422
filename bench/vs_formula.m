## Times ravlo against the help text's own vectorised formula on the same
## data, in one Octave session, and the worker threads against none on the
## fourth worked example and on every path at n = 1e5 and 1000 points:
##   octave-cli bench/vs_formula.m <folder holding ravlo.mex>
## Each time is the best of a few runs; ratios are taken within this run.
args = argv ();
addpath (args{1});

function t = best_of (f, runs)
  t = inf;
  for k = 1:runs
    tic; f (); t = min (t, toc);
  endfor
endfunction

function y = formula (x, data)
  fx = ones (length (data), 1) * x - data(:) * ones (1, length (x));
  h = 1.06 * std (data) * length (data)^(-1/5);
  y = sum (exp (-0.5 * (fx ./ h).^2)) / (length (data) * h) / sqrt (2*pi);
endfunction

unsetenv ("RAVLO_THREADS");
randn ("state", 2017);
x = 0:0.1:50;
data = randn (1, 1e4) * 2 + 30;
assert (max (abs (formula (x, data) - ravlo (x, data))) < 1e-12);
tf = best_of (@() formula (x, data), 3);
tr = best_of (@() ravlo (x, data), 3);
printf ("first worked example, n = 1e4, 501 points: formula %.4f s, ravlo %.4f s: %.1f times faster\n", tf, tr, tf / tr);

function r = threaded (label, f)
  unsetenv ("RAVLO_THREADS");
  t1 = best_of (f, 3);
  setenv ("RAVLO_THREADS", "auto");
  ta = best_of (f, 3);
  unsetenv ("RAVLO_THREADS");
  printf ("%s: one thread %.4f s, RAVLO_THREADS=auto %.4f s (%d CPUs): %.1f times faster, %.2f of the CPUs\n",
          label, t1, ta, nproc (), t1 / ta, t1 / ta / nproc ());
endfunction

rand ("seed", 2017);
u = rand (1, 1e4) * 2 + 0.5;
threaded ("fourth worked example, bounded distribution, n = 1e4, 301 points",
          @() ravlo (0:0.01:3, u, [0.5, 2.5], "cdf"));
big = randn (1, 1e5);
threaded ("density, n = 1e5, 1000 points", @() ravlo (linspace (-4, 4, 1000), big));
threaded ("distribution function, n = 1e5, 1000 points", @() ravlo (linspace (-4, 4, 1000), big, "cdf"));
wide = rand (1, 1e5) * 2 + 0.5;
threaded ("bounded density on [0.5, 2.5], n = 1e5 uniform, 1000 points",
          @() ravlo (linspace (0.5, 2.5, 1000), wide, [0.5, 2.5]));
threaded ("bounded distribution function on [0.5, 2.5], n = 1e5 uniform, 1000 points",
          @() ravlo (linspace (0.5, 2.5, 1000), wide, [0.5, 2.5], "cdf"));
