## Times ravlo_bandwidth in Octave, every method on 10^6 normal values, best
## of three calls each, with the module's check of the sample:
##   octave-cli --no-gui --quiet --no-init-file bench/bandwidth_timing.m build
## Read by people, never asserted.
args = argv ();
addpath (args{1});
randn ("state", 1);
x = randn (1, 1e6);
for m = {"normal", "silverman", "sj", "ucv"}
  best = Inf;
  for k = 1:3
    tic;
    ravlo_bandwidth (x, m{1});
    best = min (best, toc);
  endfor
  printf ("%-9s %6.1f ms\n", m{1}, 1e3 * best);
endfor
