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
