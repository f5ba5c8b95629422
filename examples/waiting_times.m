## -*- texinfo -*-
## @deftypefn {} {[@var{at0}, @var{rmse0}, @var{rmse1}] =} waiting_times (@var{seeds})
## The worked example of ravlo_kde: 500 waiting times from Exp(1), drawn
## after seed_generators (2017), estimated on [0, inf) by ravlo_kde's three
## boundary corrections side by side, with the plain estimate, which spills
## mass below 0: 'BoundaryCorrection' 'reflection' (f(x) + f(-x)), 'log'
## (the estimate of log(x) mapped back, its bandwidth the normal rule's on
## log(x)) and the default 'linear' (the local-linear correction), the first
## two and the plain one with the normal rule's bandwidth of x. Draws them
## and the true density into the current figure and returns @var{at0}, the
## four estimates at 0 (the truth is 1; the log transform's is 0 there by
## construction). Over the given @var{seeds} (a sample of 500 each), it also
## returns @var{rmse0} and @var{rmse1}, the root mean squared errors of each
## at 0 and at 0.1.
## @end deftypefn
function [at0, rmse0, rmse1] = waiting_times (seeds)
  seed_generators (2017);
  x = -log (rand (1, 500));
  xi = linspace (0, 4, 401);
  f = four_estimates (x, xi);
  at0 = f(:, 1)';

  plot (xi, exp (-xi), 'k--', xi, f(1,:), 'color', [0.6 0.6 0.6], ...
        xi, f(2,:), 'b', xi, f(3,:), 'color', [0 0.6 0], xi, f(4,:), 'r', 'linewidth', 1.5);
  legend ({'true density exp(-x)', sprintf('plain estimate: %.2f at 0', at0(1)), ...
           sprintf('''reflection'': %.2f at 0', at0(2)), ...
           sprintf('''log'': %.2f at 0', at0(3)), ...
           sprintf('''linear'' (the default): %.2f at 0', at0(4))}, ...
          'interpreter', 'none');
  xlabel ('waiting time');
  ylabel ('density');
  ylim ([0 1.2]);
  grid on;
  ## print -r100 then gives 800 by 600 pixels, as for the other examples.
  set (gcf (), 'paperunits', 'inches', 'paperposition', [0 0 8 6]);
  title ('500 waiting times from Exp(1): ravlo_kde''s boundary corrections at 0', 'interpreter', 'none');

  err0 = zeros (numel (seeds), 4);
  err1 = zeros (numel (seeds), 4);
  for k = 1:numel (seeds)
    seed_generators (seeds(k));
    e = four_estimates (-log (rand (1, 500)), [0 0.1]);
    err0(k,:) = e(:, 1)' - 1;
    err1(k,:) = e(:, 2)' - exp (-0.1);
  endfor
  rmse0 = sqrt (mean (err0 .^ 2, 1));
  rmse1 = sqrt (mean (err1 .^ 2, 1));
endfunction

## The rows: plain, reflection, log, linear.
function f = four_estimates (x, xi)
  [linear, ~, h] = ravlo_kde (x, xi, 'Support', 'positive');
  plain = ravlo (xi, x, h);
  reflected = ravlo_kde (x, xi, 'Support', 'positive', 'BoundaryCorrection', 'reflection');
  logged = ravlo_kde (x, xi, 'Support', 'positive', 'BoundaryCorrection', 'log');
  f = [plain; reflected; logged; linear];
endfunction
