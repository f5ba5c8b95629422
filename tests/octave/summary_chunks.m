% A sample larger than the process may hold, estimated chunk by chunk:
% run by summary_chunks_test.sh under a limit of the address space that
% the whole sample does not fit in (checked first). Chunks are drawn by a
% seeded generator one at a time, summarised, and merged; the reference is
% independent of the summaries: the same chunks' estimates from their own
% values at the points, each certified, accumulated. Then the merge is repeated in the reverse order (the same
% struct, bit for bit), and two chunks summarised as one sample give their
% merged summary's bits.
function summary_chunks (build, total, chunks)
  addpath (build);
  n = total / chunks;
  h = 0.05;
  xi = [-6 -3.3 -1 0 0.4 1.7 2.9 4.5 7];
  % The whole sample does not fit.
  held = true;
  try
    z = zeros (total, 1);
  catch
    held = false;
  end_try_catch
  if (held)
    error ('summary_chunks: the limit lets the whole sample of %d values be held', total);
  end
  parts = cell (1, chunks);
  % The reference: each chunk's estimate from its own values (the fast
  % engine on the raw chunk, whose moments are doubles and whose fallback
  % is the compensated exact sum), each with its certified bound; their
  % weighted sums bound the whole sample's exact values.
  ref = zeros (3, numel (xi)); rb = zeros (3, numel (xi));
  fns = {'pdf', 'cdf', 'survivor'};
  for k = 1:chunks
    x = chunk (k, n);
    parts{k} = ravlo_kde (x, 'Summary', h);
    for j = 1:3
      [v, ~, ~, b] = ravlo_kde (x, xi, 'Bandwidth', h, 'Function', fns{j});
      ref(j,:) += n * v;
      rb(j,:) += n * b;
    end
    clear x;
  end
  ref /= total; rb /= total;
  refPdf = ref(1,:); refCdf = ref(2,:); refSf = ref(3,:);
  S = parts{1};
  for k = 2:chunks
    S = ravlo_kde (S, parts{k});
  end
  assert (S.Count, total);
  [f, ~, hh, err] = ravlo_kde (S, xi);
  [F, ~, ~, errF] = ravlo_kde (S, xi, 'Function', 'cdf');
  [Sf, ~, ~, errS] = ravlo_kde (S, xi, 'Function', 'survivor');
  assert (hh, h);
  % Within the two bounds of each other (and the accumulation's rounding,
  % 2^-50 of the value), the summary's bound within the tolerance (1e-12,
  % the default; absolute below the smallest normal double).
  near = @(v, r, e, eR) abs (v - r) <= e + eR + 2^-50 * abs (r) & e <= 1e-12 * max (v, realmin);
  ok = near (f, refPdf, err, rb(1,:));
  okF = near (F, refCdf, errF, rb(2,:));
  okS = near (Sf, refSf, errS, rb(3,:));
  printf ('largest relative differences: pdf %.3g, cdf %.3g, survivor %.3g\n', ...
          max (abs (f - refPdf) ./ refPdf), max (abs (F - refCdf) ./ max (refCdf, realmin)), ...
          max (abs (Sf - refSf) ./ max (refSf, realmin)));
  if (! all (ok) || ! all (okF) || ! all (okS))
    printf ('%9.3g %.17g %.17g %.3g | %.17g %.17g %.3g | %.17g %.17g %.3g\n', ...
            [xi; f; refPdf; err; F; refCdf; errF; Sf; refSf; errS]);
    error ('summary_chunks: an estimate from the merged summary misses the exact sums');
  end
  % The reverse order, and two chunks as one sample.
  R = parts{chunks};
  for k = chunks-1:-1:1
    R = ravlo_kde (parts{k}, R);
  end
  assert (isequal (R.Cells, S.Cells) && isequal (R.Sums, S.Sums) && isequal (R.Counts, S.Counts) ...
          && isequal (R.Radius, S.Radius));
  [fr, ~, ~, er] = ravlo_kde (R, xi);
  assert (isequal (fr, f) && isequal (er, err));
  two = ravlo_kde ([chunk(1, n); chunk(2, n)], 'Summary', h);
  merged = ravlo_kde (parts{1}, parts{2});
  assert (isequal (two.Cells, merged.Cells) && isequal (two.Sums, merged.Sums) && isequal (two.Counts, merged.Counts));
  % The first pass: the merged rule within rounding of the whole
  % sample's, here of the first two chunks.
  stats = ravlo_kde (ravlo_kde (chunk (1, n), 'Summary', []), ravlo_kde (chunk (2, n), 'Summary', []));
  rule = ravlo_bandwidth ([chunk(1, n); chunk(2, n)]);
  assert (abs (stats.NormalBandwidth - rule) <= 1e-13 * rule);
  printf ('%d values in %d chunks: every check passed\n', total, chunks);
end

% Chunk k: a seeded mixture, the same on every call.
function x = chunk (k, n)
  randn ('state', k);
  x = randn (n, 1);
  x(1:4:end) = 3 + 0.5 * x(1:4:end);
end
