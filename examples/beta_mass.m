## -*- texinfo -*-
## @deftypefn {} {@var{mass} =} beta_mass (@var{seeds})
## The integral over [0, 1] of the boundary-corrected density of 1000 values
## from Beta(2, 5) (the second smallest of six uniforms), one sample for each
## of the @var{seeds}, read off ravlo's own distribution function just below
## the upper bound: how far from 1 the unnormalised estimate is.
## @end deftypefn
function mass = beta_mass (seeds)
  mass = zeros (size (seeds));
  for k = 1:numel (seeds)
    seed_generators (seeds(k));
    u = sort (rand (6, 1000));
    mass(k) = ravlo (1 - 1e-12, u(2,:), [0 1], 'cdf');
  endfor
endfunction
