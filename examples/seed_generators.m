## -*- texinfo -*-
## @deftypefn {} {} seed_generators (@var{s})
## Puts every random generator the examples draw from (rand, randn, and the
## rande and randg that the statistics package's Weibull sampler may use)
## into state @var{s}, so that a run can be repeated.
## @end deftypefn
function seed_generators (s)
  rand ("state", s);
  randn ("state", s);
  rande ("state", s);
  randg ("state", s);
endfunction
