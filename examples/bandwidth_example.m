## -*- texinfo -*-
## @deftypefn {} {[@var{modes}, @var{h}] =} bandwidth_example ()
## The worked example of ravlo_bandwidth: a sample of 240 values from N(0, 1)
## and 60 from N(2.5, 0.5^2), drawn after seed_generators (2017), estimated
## with the default bandwidth (the normal rule) and with the Sheather-Jones
## plug-in, and drawn into the current figure. Returns the number of modes
## of each estimate on -4:0.01:5 (local maxima), and the two bandwidths.
## @end deftypefn
function [modes, h] = bandwidth_example ()
  [modes, h, xi, f] = bandwidth_modes (2017);
  truth = 0.8*exp(-xi.^2/2)/sqrt(2*pi) + 0.2*exp(-(xi-2.5).^2/(2*0.25))/(0.5*sqrt(2*pi));
  plot (xi, truth, 'k--', xi, f(1,:), 'b', xi, f(2,:), 'r', 'linewidth', 1.5);
  legend ('true density', sprintf ('normal rule, h = %.3f: %d mode', h(1), modes(1)),
          sprintf ('''sj'', h = %.3f: %d modes', h(2), modes(2)));
  ylim ([0 0.45]);
  xlabel ('x');
  ylabel ('density');
  grid on;
  ## print -r100 then gives 800 by 600 pixels, as for the other examples.
  set (gcf (), 'paperunits', 'inches', 'paperposition', [0 0 8 6]);
  title ('a sample of 300: 80% N(0,1) + 20% N(2.5,0.5^2)');
endfunction
