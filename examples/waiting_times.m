## -*- texinfo -*-
## @deftypefn {} {[@var{at0}, @var{rmse0}] =} waiting_times (@var{seeds})
## The worked example of ravlo_kde: 500 waiting times from Exp(1), drawn
## after seed_generators (2017), estimated on [0, inf) three ways with the
## same bandwidth (the normal rule): the plain estimate, which spills mass
## below 0; reflection at 0, f(x) + f(-x); and ravlo_kde's boundary-corrected
## estimate with 'Support', 'positive'. Draws the three and the true density
## into the current figure and returns @var{at0}, the three estimates at 0
## (the truth is 1). Over the given @var{seeds} (a sample of 500 each), it
## also returns @var{rmse0}, the root mean squared error of each at 0.
## @end deftypefn
function [at0, rmse0] = waiting_times (seeds)
  seed_generators (2017);
  x = -log (rand (1, 500));
  xi = linspace (0, 4, 401);
  [plain, reflected, corrected] = three_estimates (x, xi);
  at0 = [plain(1), reflected(1), corrected(1)];

  plot (xi, exp (-xi), 'k--', xi, plain, 'color', [0.6 0.6 0.6], ...
        xi, reflected, 'b', xi, corrected, 'r', 'linewidth', 1.5);
  legend ({'true density exp(-x)', sprintf('plain estimate: %.2f at 0', at0(1)), ...
           sprintf('reflection at 0: %.2f at 0', at0(2)), ...
           sprintf('ravlo_kde, ''Support'', ''positive'': %.2f at 0', at0(3))}, ...
          'interpreter', 'none');
  xlabel ('waiting time');
  ylabel ('density');
  ylim ([0 1.2]);
  grid on;
  ## print -r100 then gives 800 by 600 pixels, as for the other examples.
  set (gcf (), 'paperunits', 'inches', 'paperposition', [0 0 8 6]);
  title ('500 waiting times from Exp(1)');

  err = zeros (numel (seeds), 3);
  for k = 1:numel (seeds)
    seed_generators (seeds(k));
    [p, r, c] = three_estimates (-log (rand (1, 500)), 0);
    err(k,:) = [p, r, c] - 1;
  endfor
  rmse0 = sqrt (mean (err .^ 2, 1));
endfunction

function [plain, reflected, corrected] = three_estimates (x, xi)
  [corrected, ~, h] = ravlo_kde (x, xi, 'Support', 'positive');
  plain = ravlo (xi, x, h);
  reflected = plain + ravlo (-xi, x, h);
endfunction
