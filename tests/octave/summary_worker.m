% The layout of docs/summaries.md is enough for a worker of another engine:
% summary_worker.py, written from it alone, summarises one part of a
% sample; ravlo_kde the other; the merge has the bits of ravlo_kde's own
% summary of the whole sample.
function summary_worker (build, here)
  addpath (build);
  randn ("state", 5);
  x = [randn(20000, 1); 3 + 0.5 * randn(5000, 1); -1e3 + randn(10, 1)];
  h = 0.21;
  whole = ravlo_kde (x, "Summary", h);
  mine = ravlo_kde (x(1:12000), "Summary", h);
  other = x(12001:end);
  file = [tempname() ".bin"]; out = [tempname() ".txt"];
  fid = fopen (file, "w"); fwrite (fid, other, "double", 0, "ieee-le"); fclose (fid);
  cmd = sprintf ("python3 %s/summary_worker.py %s %.17g %d %d %s", here, file, h, whole.Moments, whole.Scale, out);
  [status, text] = system (cmd);
  if (status != 0)
    error ("summary_worker: the worker failed: %s", text);
  end
  rows = dlmread (out, " ");
  delete (file); delete (out);
  P = whole.Moments;
  c = rows(:, 1); n = rows(:, 2);
  % Every entry below 2^32 but the index and count: exact as doubles.
  r = typecast (uint32 (reshape (rows(:, 3:4)', [], 1)), "double");
  w = typecast (uint32 (reshape (rows(:, 5:end)', [], 1)), "int64");
  S = mine;  % a struct of the layout, its fields from the worker
  S.Cells = int64 (c); S.Counts = n; S.Radius = r;
  S.Sums = reshape (w, 2 * P, numel (c));
  S.Count = numel (other); S.SumWeights = numel (other); S.SumSquaredWeights = numel (other);
  S.Mean = mean (other); S.SumSquaredDeviations = sum ((other - mean (other)) .^ 2);
  S.Min = min (other); S.Max = max (other);
  merged = ravlo_kde (S, mine);
  for f = {"Cells", "Counts", "Radius", "Sums", "Count"}
    if (! isequal (merged.(f{1}), whole.(f{1})))
      error ("summary_worker: the merged field %s is not the whole sample's", f{1});
    end
  end
  xi = linspace (-5, 6, 50);
  assert (isequal (ravlo_kde (merged, xi), ravlo_kde (whole, xi)));
  printf ("the worker's %d cells merged into the whole sample's bits\n", numel (c));
end
