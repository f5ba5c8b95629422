## -*- texinfo -*-
## @deftypefn {} {[@var{at0}, @var{rmse0}] =} two_positive (@var{seeds})
## The worked example of ravlo_kde for two variables: 1000 pairs of
## independent waiting times from Exp(1), drawn after seed_generators
## (2017), two positive quantities with a hard bound at 0 in both, whose
## true density is exp(-x1 - x2). Estimated three ways with the same
## bandwidths (the normal rule of two variables): the plain product-kernel
## estimate, which spills mass below 0 in both; reflection at 0 in each
## variable, the sum over the four mirror images; and ravlo_kde's
## boundary-corrected estimate on the quadrant. Draws the three and the
## truth along the edge x2 = 0 and along the diagonal x1 = x2 into the
## current figure, and returns @var{at0}, the three estimates at the
## corner (0, 0) (the truth is 1). Over the given @var{seeds} (1000 pairs
## each), it also returns @var{rmse0}, the root mean squared error of each
## at the corner.
## @end deftypefn
function [at0, rmse0] = two_positive (seeds)
  seed_generators (2017);
  X = -log (rand (1000, 2));
  t = linspace (0, 3, 121)';
  edge = [t, zeros(size (t))];
  diagonal = [t, t];
  [pe, re, ce] = three_estimates (X, edge);
  [pd, rd, cd] = three_estimates (X, diagonal);
  at0 = [pe(1), re(1), ce(1)];

  names = {'true density exp(-x1-x2)', 'plain estimate', 'reflection in each variable', ...
           'ravlo_kde, ''Support'', ''positive'''};
  subplot (1, 2, 1);
  plot (t, exp (-t), 'k--', t, pe, 'color', [0.6 0.6 0.6], t, re, 'b', t, ce, 'r', 'linewidth', 1.5);
  xlabel ('x1 (on the edge x2 = 0)');
  ylabel ('density');
  ylim ([0 1.2]);
  grid on;
  title (sprintf ('along the edge: at (0, 0) %.2f, %.2f, %.2f', at0));
  legend (names, 'location', 'northeast', 'interpreter', 'none');
  subplot (1, 2, 2);
  plot (t, exp (-2 * t), 'k--', t, pd, 'color', [0.6 0.6 0.6], t, rd, 'b', t, cd, 'r', 'linewidth', 1.5);
  xlabel ('t (on the diagonal x1 = x2 = t)');
  ylim ([0 1.2]);
  grid on;
  title ('along the diagonal');
  ## print -r100 then gives 1000 by 500 pixels.
  set (gcf (), 'paperunits', 'inches', 'paperposition', [0 0 10 5]);

  err = zeros (numel (seeds), 3);
  for k = 1:numel (seeds)
    seed_generators (seeds(k));
    [p, r, c] = three_estimates (-log (rand (1000, 2)), [0 0]);
    err(k,:) = [p, r, c] - 1;
  endfor
  rmse0 = sqrt (mean (err .^ 2, 1));
endfunction

function [plain, reflected, corrected] = three_estimates (X, P)
  [corrected, ~, h] = ravlo_kde (X, P, 'Support', 'positive');
  plain = ravlo_kde (X, P, 'Bandwidth', h);
  reflected = plain + ravlo_kde (X, [-P(:,1), P(:,2)], 'Bandwidth', h) ...
              + ravlo_kde (X, [P(:,1), -P(:,2)], 'Bandwidth', h) + ravlo_kde (X, -P, 'Bandwidth', h);
endfunction
