% An independent audit of ravlo_kde on random samples of many kinds
% (normal, lognormal, heavy tails rand.^-2, ties, two tight clusters, piled
% at a bound, uniform, exponential), with random kernels, supports,
% boundary methods, weights over six decades, bandwidths from a twentieth to
% five times the normal rule's, normalised or not. Each case is checked
% against sums and closed forms written here from the definitions (the
% local-linear correction with its kernel's partial moments in closed form;
% its F by adaptive quadrature over the kinks), its quantiles by F(q) = p,
% monotonicity, a value at one point alone against the same in the call,
% and the call at a random power-of-two scale from 2^-900 to 2^900.
% Prints the largest error per function and the case that gave it; cases
% over a threshold are saved as .mat files in KEEP (default tempdir).
%
%   octave-cli --eval "addpath([pwd '/build']); SEED=1; NC=40; run('bench/audit_kde.m')"
%
% Not a test: a benchmark-style script to rerun by hand (about 2 minutes
% for 40 cases).
1;
function k = kinfo(name)
  switch name
    case 'normal', k.a = Inf;
    case 'box', k.a = sqrt(3);
    case 'triangle', k.a = sqrt(6);
    case 'epanechnikov', k.a = sqrt(5);
  end
  k.name = name;
end
function v = K(name, u)
  switch name
    case 'normal', v = exp(-u.^2/2)/sqrt(2*pi);
    case 'box', v = (abs(u) <= sqrt(3)) / (2*sqrt(3));
    case 'triangle', v = max(0, 1 - abs(u)/sqrt(6))/sqrt(6);
    case 'epanechnikov', v = max(0, 1 - u.^2/5) * 3/(4*sqrt(5));
  end
end
function v = Kc(name, u)
  switch name
    case 'normal', v = erfc(-u/sqrt(2))/2;
    case 'box', a=sqrt(3); t=min(max(u,-a),a); v = (t + a)/(2*a);
    case 'triangle', a=sqrt(6); t=min(max(u,-a),a); v = 0.5 + (t - sign(t).*t.^2/(2*a))/a;
    case 'epanechnikov', a=sqrt(5); t=min(max(u,-a),a); v = 0.5 + 3/(4*a)*(t - t.^3/(3*a^2));
  end
end
function m = pmom(k, a, b)
  % partial moments int_a^b t^p K(t) dt, p = 0..2, in closed form
  a = a(:); b = b(:); m = zeros(numel(a), 3);
  switch k
    case 'normal'
      pa = exp(-a.^2/2)/sqrt(2*pi); pb = exp(-b.^2/2)/sqrt(2*pi);
      pa(~isfinite(a)) = 0; pb(~isfinite(b)) = 0;
      m(:,1) = erfc(-b/sqrt(2))/2 - erfc(-a/sqrt(2))/2;
      m(:,2) = pa - pb;
      aa = a.*pa; aa(~isfinite(a)) = 0; bb = b.*pb; bb(~isfinite(b)) = 0;
      m(:,3) = m(:,1) + aa - bb;
    case 'box'
      c = 1/(2*sqrt(3)); A = sqrt(3); lo = min(max(a,-A),A); hi = min(max(b,-A),A);
      for p = 0:2, m(:,p+1) = c*(hi.^(p+1) - lo.^(p+1))/(p+1); end
    case 'epanechnikov'
      A = sqrt(5); c = 3/(4*A); lo = min(max(a,-A),A); hi = min(max(b,-A),A);
      for p = 0:2, m(:,p+1) = c*((hi.^(p+1) - lo.^(p+1))/(p+1) - (hi.^(p+3) - lo.^(p+3))/((p+3)*A^2)); end
    case 'triangle'
      A = sqrt(6); c = 1/A; lo = min(max(a,-A),A); hi = min(max(b,-A),A);
      l1 = lo; h1 = min(hi, 0); l2 = max(lo, 0); h2 = hi;
      for p = 0:2
        v1 = c*((h1.^(p+1) - l1.^(p+1))/(p+1) + (h1.^(p+2) - l1.^(p+2))/((p+2)*A)); v1(h1 <= l1) = 0;
        v2 = c*((h2.^(p+1) - l2.^(p+1))/(p+1) - (h2.^(p+2) - l2.^(p+2))/((p+2)*A)); v2(h2 <= l2) = 0;
        m(:,p+1) = v1 + v2;
      end
  end
end
function f = linpdf(k, x, w, h, L, U, xi)
  % local-linear corrected density, unnormalised
  xi = xi(:); x = x(:)'; w = w(:)';
  m = pmom(k, (xi - U)/h, (xi - L)/h);
  u = (xi - x)/h;
  num = (m(:,3) - m(:,2).*u) .* K(k, u);
  den = m(:,1).*m(:,3) - m(:,2).^2;
  f = (num * w') ./ den / (sum(w) * h);
  f = max(f, 0);
  f(xi < L | xi > U) = 0;
  f = f';
end
function f = reflpdf(k, x, w, h, L, U, xi)
  xi = xi(:); x = x(:)'; w = w(:)';
  s = K(k, (xi - x)/h);
  if isfinite(L), s = s + K(k, (xi + x - 2*L)/h); end
  if isfinite(U), s = s + K(k, (2*U - xi - x)/h); end
  f = (s * w') / (sum(w)*h);
  f(xi < L | xi > U) = 0;
  f = f';
end
function F = reflcdf(k, x, w, h, L, U, xi)
  xi = xi(:); x = x(:)'; w = w(:)';
  xc = min(max(xi, L), U);
  s = Kc(k, (xc - x)/h);
  if isfinite(L), s = s - Kc(k, (L - x)/h); s = s + Kc(k, (xc + x - 2*L)/h) - Kc(k, (x - L)/h); end
  if isfinite(U), s = s + Kc(k, (2*U - L - x)/h) - Kc(k, (2*U - xc - x)/h); end
  F = (s * w')' / sum(w);
end
% random audit body; needs ref.m sourced
function out = audit_run(ncases, seed, keepdir)
  rand('seed', seed); randn('seed', seed);
  kernels = {'normal','box','triangle','epanechnikov'};
  E = struct('pdf',0,'cdf',0,'icdf',0,'surv',0,'chz',0,'scale',0,'indep',0,'mono',0);
  worst = struct();
  nc = 0;
  for c = 1:ncases
    n = randi([5 300]);
    kind = randi(8);
    switch kind
      case 1, x = randn(1,n);
      case 2, x = exp(randn(1,n));
      case 3, x = rand(1,n).^(-2);
      case 4, x = round(3*randn(1,n))/3;           % ties
      case 5, x = [randn(1,ceil(n/2))*0.01, 50 + randn(1,floor(n/2))*0.01];  % clusters
      case 6, x = [zeros(1,ceil(n/3)), rand(1,n-ceil(n/3)).^3];   % piled at a bound
      case 7, x = rand(1,n);
      case 8, x = -log(rand(1,n));
    end
    k = kernels{randi(4)};
    sup = randi(4);       % 1 unbounded, 2 [0 Inf], 3 [0 U], 4 [-Inf U]
    lo = min(x); hi = max(x);
    switch sup
      case 1, L = -Inf; U = Inf;
      case 2, L = min(0, lo); U = Inf;
      case 3, L = min(0, lo); U = hi + rand*(hi - lo);
      case 4, L = -Inf; U = hi + (rand < 0.5)*rand*(hi-lo);
    end
    meth = 'linear';
    if sup > 1
      r = randi(3);
      if r == 2, meth = 'reflection'; end
      if r == 3 && all(x > L) && all(x < U), meth = 'log'; end
    end
    if rand < 0.4, w = 10.^(6*rand(1,n) - 3); else w = ones(1,n); end
    if strcmp(meth, 'log'), hf = 0.3 * 10^(rand - 0.5); else
      sd = std(x); if sd == 0, sd = 1; end
      hf = sd * n^(-0.2) * 10^(2*rand - 1.3);
    end
    norm = rand < 0.5;
    span = [max(L, lo - 3*hf*(1+~strcmp(meth,'log'))), min(U, hi + 3*hf)];
    if strcmp(meth,'log'), span = [max(L,lo - (hi-lo)), min(U, hi + (hi-lo))]; end
    if ~all(isfinite(span)), span(~isfinite(span)) = 0; end
    xi = sort([span(1) + (span(2)-span(1))*rand(1,20), x(randi(n,1,3))]);
    xi = min(max(xi, L), U);
    tag = sprintf('case %d kind %d n %d k %s sup %d [%g %g] %s norm %d', c, kind, n, k, sup, L, U, meth, norm);
    try
    opts = {'Kernel', k, 'Bandwidth', hf, 'Weights', w, 'Normalize', norm};
    if sup > 1, opts = [opts, {'Support', [L U], 'BoundaryCorrection', meth}]; end
    [f, ~, h] = ravlo_kde(x, xi, opts{:});
    F = ravlo_kde(x, xi, opts{:}, 'Function', 'cdf');
    S = ravlo_kde(x, xi, opts{:}, 'Function', 'survivor');
    Hz = ravlo_kde(x, xi, opts{:}, 'Function', 'cumhazard');
    % references
    M = 1;
    if sup == 1
      fr = (K(k, (xi' - x)/h) * w')' / (sum(w)*h);
      Fr = (Kc(k, (xi' - x)/h) * w')' / sum(w);
    elseif strcmp(meth, 'reflection')
      fr = reflpdf(k, x, w, h, L, U, xi); Fr = reflcdf(k, x, w, h, L, U, xi);
      M = reflcdf(k, x, w, h, L, U, U);
      if ~isfinite(U), M = 1; end
    elseif strcmp(meth, 'log')
      [y, yi, jac] = logmap(x, xi, L, U);
      fr = (K(k, (yi' - y)/h) * w')' / (sum(w)*h) .* jac; fr(~isfinite(yi)) = 0;
      Fr = (Kc(k, (yi' - y)/h) * w')' / sum(w);
      if ~isfinite(L), Fr = 1 - Fr; end
      Fr(xi <= L) = 0; Fr(xi >= U) = 1;
    else
      fr = linpdf(k, x, w, h, L, U, xi);
      ka = kinfo(k).a; reach = min(40, ka);
      top = min(U, hi + reach*h); bot = max(L, lo - reach*h);
      g = @(t) linpdf(k, x, w, h, L, U, t);
      wp = unique([x, x - ka*h, x + ka*h, L + ka*h, U - ka*h]); wp = wp(isfinite(wp) & wp > bot & wp < top);
      pts = unique([bot, wp, top]);
      % piecewise Gauss-Kronrod over the kinks
      cum = zeros(1, numel(pts)); 
      for j = 2:numel(pts)
        cum(j) = cum(j-1) + integral(g, pts(j-1), pts(j), 'AbsTol', 1e-14, 'RelTol', 1e-12);
      end
      M = cum(end);
      Fr = zeros(size(xi));
      for j = 1:numel(xi)
        t = xi(j);
        if t <= bot, Fr(j) = 0; continue; end
        if t >= top, Fr(j) = M; continue; end
        ii = find(pts <= t, 1, 'last');
        Fr(j) = cum(ii) + integral(g, pts(ii), t, 'AbsTol', 1e-14, 'RelTol', 1e-12);
      end
    end
    if norm, fr = fr / M; Fr = Fr / M; Mn = 1; else Mn = M; end
    if ~norm && strcmp(k, 'normal') && strcmp(meth, 'linear') && sup > 1, Fr(xi >= U) = 1; end  % ravlo's own F jumps to 1 at ub
    Sr = (Mn - Fr)/Mn; if ~norm, Sr = 1 - Fr; end
    ep = max(abs(f - fr)) / max(max(fr), realmin);
    ec = max(abs(F - Fr));
    es = max(abs(S - Sr));
    Hr = -log(max(S, 0));
    eh = max(abs(Hz - Hr) ./ max(1, abs(Hr)));
    [E, worst] = upd(E, worst, 'pdf', ep, tag);
    [E, worst] = upd(E, worst, 'cdf', ec, tag);
    [E, worst] = upd(E, worst, 'surv', es, tag);
    [E, worst] = upd(E, worst, 'chz', eh, tag);
    % quantiles: F(q) >= p, and F just below q short of p; monotone in p
    p = sort([rand(1,8), 0.5, 1e-6, 1 - 1e-6]);
    q = ravlo_kde(x, p, opts{:}, 'Function', 'icdf');
    Fq = ravlo_kde(x, q(isfinite(q)), opts{:}, 'Function', 'cdf');
    if ~norm, pp = p(isfinite(q)); else pp = p(isfinite(q)); end
    if norm && any(~isfinite(q)), [E, worst] = upd(E, worst, 'icdf', Inf, [tag ' NaN quantile']); end
    if ~norm && any(~isfinite(q) & p < M*(1-1e-9)), [E, worst] = upd(E, worst, 'icdf', Inf, [tag ' NaN below M']); end
    eq = max([0, abs(Fq - pp)]);
    [E, worst] = upd(E, worst, 'icdf', eq, tag);
    if any(diff(q(isfinite(q))) < 0), [E, worst] = upd(E, worst, 'mono', 1, [tag ' icdf']); end
    xs = sort(xi); Fs = ravlo_kde(x, xs, opts{:}, 'Function', 'cdf');
    if any(diff(Fs) < 0), [E, worst] = upd(E, worst, 'mono', 1, [tag ' cdf']); end
    % point independence
    j = randi(numel(xi));
    f1 = ravlo_kde(x, xi(j), opts{:}); F1 = ravlo_kde(x, xi(j), opts{:}, 'Function', 'cdf');
    q1 = ravlo_kde(x, p(3), opts{:}, 'Function', 'icdf');
    if ~isequaln(f1, f(j)) || ~isequaln(F1, F(j)) || ~isequaln(q1, q(3))
      [E, worst] = upd(E, worst, 'indep', 1, tag);
    end
    % scale and translation (scale by a power of two keeps bits ideally)
    s = 2^(randi([-900 900]));
    if isfinite(L), Ls = L*s; else Ls = L; end
    if isfinite(U), Us = U*s; else Us = U; end
    so = opts; so{4} = hf*s * (~strcmp(meth,'log')) + hf*strcmp(meth,'log');
    if sup > 1, so{10} = [Ls Us]; end
    fs = ravlo_kde(x*s, xi*s, so{:}); Fs2 = ravlo_kde(x*s, xi*s, so{:}, 'Function', 'cdf');
    qs = ravlo_kde(x*s, p, so{:}, 'Function', 'icdf');
    esc = max([max(abs(fs*s - f))/max(max(f), realmin), max(abs(Fs2 - F)), max(abs(qs/s - q)./max(abs(q),h))]);
    [E, worst] = upd(E, worst, 'scale', esc, [tag sprintf(' s=2^%d', log2(s))]);
    if ep > 1e-8 || ec > 1e-6 || es > 1e-6 || eq > 1e-6 || esc > 1e-8, save('-binary', sprintf('%s/fail_%d_%d.mat', keepdir, seed, c), 'x', 'xi', 'opts', 'so', 'p', 'q', 'Fq', 'f', 'fr', 'F', 'Fr', 'S', 'Sr', 'M', 'h', 'ep', 'ec', 'es', 'eq', 'esc', 's', 'tag'); end
    nc = nc + 1;
    catch err
      save('-binary', sprintf('%s/err_%d_%d.mat', keepdir, seed, c), 'x', 'xi', 'opts', 'tag');
      printf('ERR %s: %s | %s\n', err.identifier, err.message, tag);
    end
  end
  out.E = E; out.worst = worst; out.n = nc;
end
function [y, yi, jac] = logmap(x, xi, L, U)
  if isfinite(L) && isfinite(U)
    y = log((x - L)./(U - x)); yi = log((xi - L)./(U - xi)); jac = 1./(xi - L) + 1./(U - xi);
  elseif isfinite(L)
    y = log(x - L); yi = log(xi - L); jac = 1./(xi - L);
  else
    y = log(U - x); yi = log(U - xi); jac = 1./(U - xi);
  end
end
function [E, worst] = upd(E, worst, f, e, tag)
  if isnan(e), e = Inf; end
  if e > E.(f), E.(f) = e; worst.(f) = tag; end
end

if ~exist('SEED', 'var'), SEED = 1; end
if ~exist('NC', 'var'), NC = 40; end
if ~exist('KEEP', 'var'), KEEP = tempdir; end
o = audit_run(NC, SEED, KEEP);
printf('%d cases, seed %d\n', o.n, SEED);
names = fieldnames(o.E);
for i = 1:numel(names)
  tag = ''; if isfield(o.worst, names{i}), tag = o.worst.(names{i}); end
  printf('  %-6s %-10.3g %s\n', names{i}, o.E.(names{i}), tag);
end
