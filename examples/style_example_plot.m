## -*- texinfo -*-
## @deftypefn {} {} style_example_plot (@var{k})
## Restyles the plot that worked example @var{k} of ravlo's help text has
## just drawn (its own plot line is kept as printed): a title naming the
## example, axis labels, the reference as a wide light line with the
## estimate as dots over it, so that both stay visible, and a legend where
## it covers no data. Sets the paper size so that @code{print -r100} gives
## 800 by 600 pixels.
## @end deftypefn
function style_example_plot (k)
  ## Title, what the reference is, the y axis, and where the legend covers nothing.
  examples = {
    "density of a normal sample, no bounds", ...
      "the help text's sum formula", "density", "northeast"
    "bounded density of a uniform sample on [0.5, 2.5]", ...
      "true density", "density", "north"
    "distribution function of a normal sample, no bounds", ...
      "true distribution function", "distribution function", "northwest"
    "bounded distribution function of a uniform sample on [0.5, 2.5]", ...
      "true distribution function", "distribution function", "northwest"
    "distribution function of a Weibull sample, bounds [0, inf]", ...
      "Weibull distribution function", "distribution function", "southeast"
  };
  [name, reference, quantity, where] = examples{k, :};

  ax = gca ();
  ## Lines come newest first: the estimate, then the reference.
  lines = flipud (findobj (ax, "type", "line"));
  set (lines(1), "linestyle", "-", "linewidth", 10, "marker", "none", "color", [0.6 0.78 0.95]);
  set (lines(2), "linestyle", "none", "marker", ".", "markersize", 4, "color", [0.8 0 0]);
  title (ax, sprintf ("Example %d: %s", k, name));
  xlabel (ax, "x");
  ylabel (ax, quantity);
  if (strcmp (where, "north"))
    ylim (ax, [0 0.8]);   # room above the density's level for the legend
  endif
  legend (ax, {reference, "ravlo"}, "location", where);
  grid (ax, "on");
  set (gcf (), "paperunits", "inches", "paperposition", [0 0 8 6]);
endfunction
