## Runs the five worked examples of ravlo's help text in Octave, literally,
## and prints how well each estimate agrees with its reference. Plots go to
## PNG files in the output folder, 800 by 600 pixels, restyled after the
## example's own plot line has run.
##   octave-cli examples/run_examples.m <folder holding ravlo.mex> <output folder>
args = argv ();
addpath (args{1});
addpath (fileparts (mfilename ("fullpath")));
outdir = args{2};
warning ("off", "Octave:shadowed-function");
pkg load statistics
warning ("off", "Octave:gnuplot-graphics");
graphics_toolkit ("gnuplot");
set (0, "defaultfigurevisible", "off");
seed_generators (2017);

ex = ravlo_examples ();
for k = 1:numel (ex)
  figure ();
  tic;
  [value, what, printed] = run_ravlo_example (k, ex(k).code);
  seconds = toc;
  style_example_plot (k);
  png = fullfile (outdir, sprintf ("example%d.png", k));
  print ("-dpng", "-r100", png);
  close all
  printf ("Example %d, %s: %s = %.3g  (%.2f s, plot in %s)\n", k, ex(k).title, what, value, seconds, png);
  if (! isempty (strtrim (printed)))
    printf ("    it printed: %s\n", strtrim (regexprep (printed, "\\s+", " ")));
  endif
endfor

## The bandwidth companion's example: the normal rule merges the small mode
## into the large one, the plug-in keeps them apart.
figure ();
[modes, h] = bandwidth_example ();
png = fullfile (outdir, "bandwidth_sj.png");
print ("-dpng", "-r100", png);
close all
printf ("ravlo_bandwidth, a bimodal sample: the normal rule (h = %.3f) gives %d mode(s), 'sj' (h = %.3f) %d (plot in %s)\n",
        h(1), modes(1), h(2), modes(2), png);

## The same over seeds 1 to 40: how often each estimate shows one mode, two,
## or more.
modes = zeros (40, 2);
for s = 1:40
  modes(s,:) = bandwidth_modes (s);
endfor
printf ("ravlo_bandwidth, seeds 1 to 40: the normal rule shows 1 mode %d times, 2 modes %d, more %d;\n",
        sum (modes(:,1) == 1), sum (modes(:,1) == 2), sum (modes(:,1) > 2));
printf ("    'sj' shows 1 mode %d times, 2 modes %d, more %d\n",
        sum (modes(:,2) == 1), sum (modes(:,2) == 2), sum (modes(:,2) > 2));

## A bounded distribution function just below its upper bound, over seeds 1 to 5.
[near_ub, clusters] = above_one (1:5);
printf ("Bounded distribution function, seeds 1 to 5: at 2.4999 of [0.5, 2.5] from %.4f to %.4f;\n",
        min (near_ub), max (near_ub));
printf ("    two tight clusters at the bounds of [0, 1]: largest value below ub from %.4f to %.4f\n",
        min (clusters), max (clusters));

## The options companion's example: waiting times on [0, inf), the three
## boundary corrections and the plain estimate, against the truth.
figure ();
[at0, rmse0, rmse1] = waiting_times (1:200);
png = fullfile (outdir, "waiting_times.png");
print ("-dpng", "-r100", png);
close all
printf ("ravlo_kde, 500 waiting times from Exp(1): at 0 (truth 1) plain %.3f, reflection %.3f, log %.3f, linear %.3f (plot in %s);\n",
        at0(1), at0(2), at0(3), at0(4), png);
printf ("    root mean squared error over seeds 1 to 200, at 0: plain %.3f, reflection %.3f, log %.3f, linear %.3f;\n",
        rmse0(1), rmse0(2), rmse0(3), rmse0(4));
printf ("    at 0.1: plain %.3f, reflection %.3f, log %.3f, linear %.3f\n", rmse1(1), rmse1(2), rmse1(3), rmse1(4));
## Two variables: two positive quantities with a hard bound at 0 in both.
figure ();
[at0, rmse0] = two_positive (1:100);
png = fullfile (outdir, "two_positive.png");
print ("-dpng", "-r100", png);
close all
printf ("ravlo_kde, 1000 pairs of Exp(1) waiting times: at (0, 0) (truth 1) plain %.3f, reflection %.3f, corrected %.3f (plot in %s);\n",
        at0(1), at0(2), at0(3), png);
printf ("    root mean squared error at (0, 0) over seeds 1 to 100: plain %.3f, reflection %.3f, corrected %.3f\n",
        rmse0(1), rmse0(2), rmse0(3));
mass = beta_mass (1:20);
printf ("Bounded density of 1000 values from Beta(2,5), seeds 1 to 20: its integral over [0, 1] from %.4f to %.4f\n",
        min (mass), max (mass));
