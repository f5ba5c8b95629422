## -*- texinfo -*-
## @deftypefn {} {[@var{modes}, @var{h}, @var{xi}, @var{f}] =} bandwidth_modes (@var{seed})
## The sample of ravlo_bandwidth's worked example, 240 values from N(0, 1)
## and 60 from N(2.5, 0.5^2) drawn after seed_generators (@var{seed}),
## estimated on @var{xi} = -4:0.01:5 with the default bandwidth (the normal
## rule) and with the Sheather-Jones plug-in: the number of modes of each
## estimate (its local maxima on @var{xi}), the two bandwidths @var{h}, and
## the two estimates, one a row of @var{f}.
## @end deftypefn
function [modes, h, xi, f] = bandwidth_modes (seed)
  seed_generators (seed);
  x = [randn(1,240), randn(1,60)*0.5+2.5];
  xi = -4:0.01:5;
  h = [ravlo_bandwidth(x), ravlo_bandwidth(x, 'sj')];
  f = [ravlo(xi, x); ravlo(xi, x, h(2))];
  modes = sum (diff (sign (diff (f, 1, 2)), 1, 2) < 0, 2)';
endfunction
