## -*- texinfo -*-
## @deftypefn {} {[@var{near_ub}, @var{clusters}] =} above_one (@var{seeds})
## How far a bounded distribution function strays from 1 just below its upper
## bound, as the corrected density is not renormalised: @var{near_ub}(k) is
## its value at 2.4999 for 10000 values uniform on [0.5, 2.5] drawn after
## seed_generators (@var{seeds}(k)); @var{clusters}(k) its largest value on
## a grid of [0, 1] (steps of 0.001, ub left out) for two tight clusters at
## the bounds of [0, 1], 100 values within 0.02 of each, after the same
## seed, under the default bandwidth.
## @end deftypefn
function [near_ub, clusters] = above_one (seeds)
  near_ub = clusters = zeros (size (seeds));
  grid = 0:0.001:0.999;
  for k = 1:numel (seeds)
    seed_generators (seeds(k));
    near_ub(k) = ravlo (2.4999, rand (1, 10000) * 2 + 0.5, [0.5, 2.5], 'cdf');
    seed_generators (seeds(k));
    clusters(k) = max (ravlo (grid, [0.02*rand(1,100), 1-0.02*rand(1,100)], [0, 1], 'cdf'));
  endfor
endfunction
