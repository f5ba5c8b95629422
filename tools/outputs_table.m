## Prints what a table of calls of ravlo, ravlo_bandwidth and ravlo_kde
## gives: each result's bits (as hexadecimal doubles), each error's
## identifier and text, each manual and usage text as printed, and each plot's
## drawn data. Two builds that give the same output file give every listed
## call the same results, bit for bit; a change meant to keep the modules'
## outputs is checked by running this on the builds before and after it:
##
##   octave-cli --no-gui --quiet --no-init-file tools/outputs_table.m OLD/build > old.txt
##   octave-cli --no-gui --quiet --no-init-file tools/outputs_table.m NEW/build > new.txt
##   diff old.txt new.txt && grep -c '^call ' new.txt
##
## The samples are fixed (no random numbers), so the output does not depend
## on the generator of the Octave it runs in.
1;

function out = bits (v)
  if (ischar (v))
    out = ["'" v "'"];
  elseif (isempty (v))
    out = sprintf ("[] %s", mat2str (size (v)));
  else
    h = cellstr (num2hex (double (v(:))));
    out = sprintf ("%s %s", mat2str (size (v)), strjoin (h', " "));
  endif
endfunction

function describe (v)
  if (ischar (v))
    printf (" '%s'", v);
  elseif (islogical (v))
    printf (" logical(%s)", mat2str (v));
  elseif (iscell (v))
    printf (" cell");
  elseif (isnumeric (v) && ! isreal (v))
    printf (" complex");
  elseif (issparse (v))
    printf (" sparse");
  elseif (isnumeric (v))
    printf (" %s(%s)", class (v), mat2str (double (v), 17));
  else
    printf (" %s", class (v));
  endif
endfunction

## One call of f with nout outputs: its results' bits, or its error; with
## no outputs, what it printed and (for a plot) the drawn lines' data.
function run_call (k, f, nout, args)
  printf ("call %d: %s nargout=%d", k, f, nout);
  for a = args
    describe (a{1});
  endfor
  printf ("\n");
  try
    if (nout == 0)
      clf ();
      text = evalc ("feval (f, args{:});");
      printf ("  printed: %s\n", strrep (text, "\n", "\\n"));
      for line = findobj (gca (), "type", "line")'
        printf ("  line x: %s\n  line y: %s\n", bits (get (line, "xdata")), bits (get (line, "ydata")));
      endfor
    else
      out = cell (1, nout);
      [out{:}] = feval (f, args{:});
      for j = 1:nout
        printf ("  out %d: %s\n", j, bits (out{j}));
      endfor
    endif
  catch err
    printf ("  error <%s>: %s\n", err.identifier, err.message);
  end_try_catch
endfunction

build = argv (){end};
addpath (build);
set (0, "defaultfigurevisible", "off");

x = [0.12 0.5 0.55 0.9 1.31 1.7 2.2 2.21 3.05 4.4 0.33 1.02];
b = [0.05 0.12 0.2 0.31 0.33 0.5 0.52 0.61 0.77 0.9 0.95];
t = [0.02 0.1 0.35 0.4 0.8 1.2 1.3 2.5 3.1 5.2];
w = [1 2 1 3 1 1 2 1 1 0 1 2];
xi = [-1 0 0.1 0.5 1 2.5 4 6 NaN Inf -Inf];
p = [0 1e-12 0.01 0.25 0.5 0.75 0.99 1 -0.1 1.5 NaN];

calls = {};
## ravlo: densities, distributions, bounds, types, its errors and manual.
calls(end+1, :) = {"ravlo", 0, {}};
calls(end+1, :) = {"ravlo", 1, {xi, x}};
calls(end+1, :) = {"ravlo", 1, {xi, x, "cdf"}};
calls(end+1, :) = {"ravlo", 1, {xi, x, 0.3}};
calls(end+1, :) = {"ravlo", 1, {xi, x, 0.3, "cdf"}};
calls(end+1, :) = {"ravlo", 1, {xi, b, [0 1]}};
calls(end+1, :) = {"ravlo", 1, {xi, b, 0.1, [0 1], "cdf"}};
calls(end+1, :) = {"ravlo", 1, {xi, t, [0 Inf], "cdf"}};
calls(end+1, :) = {"ravlo", 1, {xi, t, [0 Inf]}};
calls(end+1, :) = {"ravlo", 1, {xi, -t, [-Inf 0], "cdf"}};
calls(end+1, :) = {"ravlo", 1, {single(xi), int16([1 2 2 5])}};
calls(end+1, :) = {"ravlo", 1, {xi, x, [1 2], "cdf"}};
calls(end+1, :) = {"ravlo", 1, {zeros(0, 3), x}};
calls(end+1, :) = {"ravlo", 2, {xi, x}};
calls(end+1, :) = {"ravlo", 1, {xi}};
calls(end+1, :) = {"ravlo", 1, {xi, x, 1, 2, 3, 4}};
calls(end+1, :) = {"ravlo", 1, {complex(1, 1), x}};
calls(end+1, :) = {"ravlo", 1, {{1}, x}};
calls(end+1, :) = {"ravlo", 1, {xi, {1}}};
calls(end+1, :) = {"ravlo", 1, {xi, x, [1 2 3]}};
calls(end+1, :) = {"ravlo", 1, {xi, x, 1e300, [0 1], "cdf"}};
calls(end+1, :) = {"ravlo", 1, {xi, x, 1e-300, "cdf"}};
## ravlo_bandwidth: every rule, classes, its errors and manual.
calls(end+1, :) = {"ravlo_bandwidth", 0, {}};
for m = {"normal", "silverman", "sj", "ucv", "SJ", "Ucv"}
  calls(end+1, :) = {"ravlo_bandwidth", 1, {x, m{1}}};
endfor
calls(end+1, :) = {"ravlo_bandwidth", 1, {x}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {single(t), "sj"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {uint16([3 8 8 9 12 40]), "ucv"}};
calls(end+1, :) = {"ravlo_bandwidth", 2, {x}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {x, "sj", 1}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {"abc"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {complex([1 2], [0 1])}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[1 NaN 3]}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[1 2 Inf]}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[1]}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[2 2 2], "silverman"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[1 5 5 5 5 9], "sj"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {x, "nrd0"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {x, "averyveryverylongname"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {x, 2}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {x, ["s"; "j"]}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[-1e308 1e308 0], "ucv"}};
calls(end+1, :) = {"ravlo_bandwidth", 1, {[1e-310 2e-310 3e-310], "silverman"}};
## ravlo_kde: every function on every kind of support, normalised or not,
## on its own grid and at given points, with and without weights.
calls(end+1, :) = {"ravlo_kde", 0, {}};
supports = {{}, {"Support", "positive"}, {"Support", [0 1]}, {"Support", [-Inf 6]}, {"Support", [-1 Inf]}};
samples = {x, x, b, x, x};
for f = {"pdf", "cdf", "icdf", "survivor", "cumhazard"}
  for s = 1:numel (supports)
    for norm = {{}, {"Normalize", false}}
      pts = xi;
      if (strcmp (f{1}, "icdf"))
        pts = p;
      endif
      calls(end+1, :) = {"ravlo_kde", 3, [{samples{s}, pts, "Function", f{1}}, supports{s}, norm{1}]};
      calls(end+1, :) = {"ravlo_kde", 3, [{samples{s}, "Function", f{1}, "NumPoints", 7}, supports{s}, norm{1}]};
    endfor
    calls(end+1, :) = {"ravlo_kde", 3, [{samples{s}, "Function", f{1}, "Weights", w(1:numel (samples{s}))}, ...
                                        supports{s}]};
  endfor
endfor
for rule = {"normal", "silverman", "sj", "ucv"}
  calls(end+1, :) = {"ravlo_kde", 3, {x, "Bandwidth", rule{1}}};
  calls(end+1, :) = {"ravlo_kde", 3, {t, "Bandwidth", rule{1}, "Support", "positive", "Function", "icdf"}};
  calls(end+1, :) = {"ravlo_kde", 3, {x, "Bandwidth", rule{1}, "Weights", 2 * ones(size (x))}};
endfor
calls(end+1, :) = {"ravlo_kde", 3, {x, "Weights", w, "Bandwidth", "normal", "Function", "cdf"}};
calls(end+1, :) = {"ravlo_kde", 3, {x, xi, "Weights", single(w), "Bandwidth", 0.4}};
calls(end+1, :) = {"ravlo_kde", 3, {x, "Weights", logical(w), "Support", [0 5], "Function", "icdf"}};
calls(end+1, :) = {"ravlo_kde", 3, {x, reshape(xi(1:10), 2, 5), "fun", "CDF", "SUPP", "pos", "band", "SJ"}};
calls(end+1, :) = {"ravlo_kde", 3, {x, "NumPoints", 2}};
calls(end+1, :) = {"ravlo_kde", 3, {[0 1], "Bandwidth", 1e308, "Function", "cdf"}};
calls(end+1, :) = {"ravlo_kde", 3, {[3.625 1e308 -13.125 1e308 0 0]}};
calls(end+1, :) = {"ravlo_kde", 3, {int16([1 2 2 5]), single([0 2.5])}};
calls(end+1, :) = {"ravlo_kde", 3, {logical([1 0 1 1]), [0 1]}};
calls(end+1, :) = {"ravlo_kde", 3, {uint64([1 2 9 4]), int32([0 3]), "Support", "positive", "Function", "cdf"}};
calls(end+1, :) = {"ravlo_kde", 3, {x, zeros(0, 3), "Function", "icdf"}};
calls(end+1, :) = {"ravlo_kde", 3, {t, "Function", "icdf", "Support", [0 Inf], "NumPoints", 500}};
calls(end+1, :) = {"ravlo_kde", 3, {[0.5 1 2 3], [0 1e-10 0.5 1], "Function", "icdf"}};
calls(end+1, :) = {"ravlo_kde", 1, {x}};
calls(end+1, :) = {"ravlo_kde", 2, {x, "Function", "survivor"}};
## The plot.
calls(end+1, :) = {"ravlo_kde", 0, {x, "NumPoints", 5}};
calls(end+1, :) = {"ravlo_kde", 0, {t, [0 0.5 1], "Function", "icdf", "Support", "positive"}};
## ravlo_kde's errors, one or more for each identifier.
calls(end+1, :) = {"ravlo_kde", 4, {x}};
calls(end+1, :) = {"ravlo_kde", 1, {"abc"}};
calls(end+1, :) = {"ravlo_kde", 1, {complex([1 2], [0 1])}};
calls(end+1, :) = {"ravlo_kde", 1, {sparse([1 2])}};
calls(end+1, :) = {"ravlo_kde", 1, {[]}};
calls(end+1, :) = {"ravlo_kde", 1, {[0.5 NaN 1 NaN]}};
calls(end+1, :) = {"ravlo_kde", 1, {[1 Inf]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, {1}}};
calls(end+1, :) = {"ravlo_kde", 1, {[-0.5 1 -2], "Support", "positive"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Support", [1 2]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, [0 1], 3}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Colour", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "n", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "BandwidthX", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "AnOptionNameLongerThanAnyTheModuleReads", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, [0 1], "Function"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "f", "pdf", "FUNC", "cdf"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Function", "pmf"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Function", "c"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Function", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Function", "cumhazardcumhazardcumhazardcumhazard"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Support", "negative"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Support", [0 1 2]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Support", [3 0]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Support", [NaN 3]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Bandwidth", -1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Bandwidth", Inf}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Bandwidth", [1 2]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Bandwidth", "s"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Bandwidth", "scott"}};
calls(end+1, :) = {"ravlo_kde", 1, {[2 2 2], "Bandwidth", "sj"}};
calls(end+1, :) = {"ravlo_kde", 1, {2}};
calls(end+1, :) = {"ravlo_kde", 1, {[1 5 5 5 5 9], "Bandwidth", "sj"}};
calls(end+1, :) = {"ravlo_kde", 1, {[-1e308 1e308 0], "Bandwidth", "ucv"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", [1 2 3]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", "abcd"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", -w}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", [1 NaN w(3:end)]}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", zeros(size (x))}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", w, "Bandwidth", "ucv"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Weights", w, "Bandwidth", "silverman"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Normalize", 2}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Normalize", "yes"}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "NumPoints", 1}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "NumPoints", 2.5}};
calls(end+1, :) = {"ravlo_kde", 1, {x, [0 1], "NumPoints", 5}};
calls(end+1, :) = {"ravlo_kde", 1, {x, "Support", [0.1 4.5], "Bandwidth", 1e80}};
calls(end+1, :) = {"ravlo_kde", 1, {[1e25 2e25 3e25], "Support", "positive", "Function", "cdf"}};
calls(end+1, :) = {"ravlo_kde", 1, {[-3e25 -2e25], [-1 0], "Support", [-Inf 0], "Bandwidth", 1e24}};
calls(end+1, :) = {"ravlo_kde", 1, {[7.0632779060144605e-304 -1.1173606592448466e-249 0], 1.0625, ...
                                    "Support", [-3.1050391457948517e+231 8.5], "Normalize", false}};
calls(end+1, :) = {"ravlo_kde", 1, {[-8.9884657747655115e+307 1 2 3], [0 1e-12 0.5 1], "Function", "icdf"}};
calls(end+1, :) = {"ravlo_kde", 1, {[-1e300 1e300], [0.5], "Function", "icdf", "Bandwidth", 1e290}};
calls(end+1, :) = {"ravlo_kde", 1, {[1 2 3], [0 1], "Function", "cdf", "Bandwidth", 1e-300}};
calls(end+1, :) = {"ravlo_kde", 1, {[1 2 3], [0.5], "Function", "icdf", "Bandwidth", 1e-300, "Support", [0 4]}};

for k = 1:rows (calls)
  run_call (k, calls{k, 1}, calls{k, 2}, calls{k, 3});
endfor
printf ("%d calls\n", rows (calls));
