// Partial moments of the standard normal density phi over [lo, hi]: the
// integrals of t^k * phi(t) for k = 0, 1, 2, the ingredients of the
// local-linear boundary correction (Jones, Statistics and Computing 3, 1993).
#pragma once

// A partial moment: a plain function of the two limits.
typedef double (*MomentFn)(double lo, double hi);

// integral of phi = (erf(hi/sqrt2) - erf(lo/sqrt2)) / 2
double gauss_a0(double lo, double hi);
// integral of t*phi = phi(lo) - phi(hi)
double gauss_a1(double lo, double hi);
// integral of t^2*phi = [-t*phi(t) + Phi(t)] from lo to hi; NaN for an
// infinite limit (inf * 0), so callers pass finite limits.
double gauss_a2(double lo, double hi);
