// Data-driven bandwidth selectors for a Gaussian kernel: Silverman's robust
// rule, the Sheather-Jones solve-the-equation plug-in, and least-squares
// (unbiased) cross-validation. Free functions over plain data; nothing here
// allocates or raises, and every sum runs in index order.
//
// Each selector works on the sample scaled by the power of two 2^-e that
// brings its largest magnitude into [0.5, 1) (exact, but for values below
// 2^-1021 of the largest), and scales the bandwidth back by 2^e: a sample
// and 2^k times it (where that is exact) give bandwidths 2^k apart, bit for
// bit, at every scale from the subnormal to the largest doubles, and no
// sum, range or search bound overflows on the way. Each asks stop between blocks of values and
// before every evaluation of its criterion.
#pragma once

#include <cstdint>

#include "estimation/stop.h"

enum BandwidthStatus {
    BandwidthOk,
    BandwidthNoSpread,      // the scale the rule starts from is zero
    BandwidthTooSparse,     // a plug-in functional is not positive and finite
    BandwidthNoRoot,        // the plug-in equation has no root in the widened range
    BandwidthStepLimit,     // a search used up its steps (kBandwidthSearchSteps)
    BandwidthOverflow,      // the bandwidth, scaled back, is beyond the largest double
    BandwidthUnderflow,     // the bandwidth, scaled back, is below the smallest normal double
    BandwidthStopped,       // stop answered true
    BandwidthNoWeightedForm // the rule has no weighted form for these weights
};

// Evaluations a search may take past its first: R's maxiter for the root of
// the plug-in equation, and the same for the minimiser, which R runs
// without a limit (Brent's needs some 20 on [0.1 hmax, hmax] at its
// tolerance).
const int kBandwidthSearchSteps = 1000;

// Pair distances in bins, as Scott (Multivariate Density Estimation, 1992,
// ch. 6) computes the cross-validation criteria: the range times 1.01 cut into kPairBins bins of
// width `width`, each value given the bin trunc(x / width) (bins counted from
// zero, so a bin straddling zero is two widths wide), and counts[k] the
// number of pairs i < j whose bins are k apart.
const int kPairBins = 1000;
struct PairBins {
    double width;
    double counts[kPairBins];
};

// Needs n >= 2 finite values with max > min whose range does not overflow.
// O(n + kPairBins^2): the values are tabulated into kPairBins bins first,
// and the pairs counted bin by bin (exact integers in double). false when
// stop answered true.
bool binPairDistances(const double* data, uint32_t n, PairBins* bins, StopFn stop, void* ctx);

// The quantile of type 7 in Hyndman and Fan (1996), p in [0, 1], of the n
// values: (1 - g) x(j) + g x(j + 1) with j + g = (n - 1) p (0-based, x(i)
// the i-th smallest), x(j) alone where g = 0 or the two are equal. Found by
// selection, O(n), which reorders the values. false when stop answered true.
bool quantileType7(double* values, uint32_t n, double p, StopFn stop, void* ctx, double* q);

// The third quartile less the first, of type 7, by two selections; reorders
// the values.
bool interquartileRange(double* values, uint32_t n, StopFn stop, void* ctx, double* iqr);

// A rule's result h in range: BandwidthOverflow where it is infinite,
// BandwidthUnderflow where it is below the least normal double (or NaN),
// else BandwidthOk.
BandwidthStatus bandwidthRange(double h);

// Every selector below needs n >= 2 finite values, not all equal, and
// `scratch` room for n doubles (the scaled sample).

// The normal reference rule, defaultBandwidth bit for bit, with the range
// of its result checked as the others'.
BandwidthStatus normalBandwidth(const double* data, uint32_t n, double* h);

// Silverman (1986, eq. 3.31): 0.9 min(s, IQR/1.34) n^(-1/5); where the
// interquartile range is zero, s alone.
BandwidthStatus silvermanBandwidth(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx, double* h);

// Sheather and Jones (1991), the solve-the-equation rule: the root of
// h = (R(K) / (n psi4(g(h))))^(1/5) with the pilot g(h) = alpha2 h^(5/7), the
// density functionals estimated from the binned pair distances.
// BandwidthNoSpread where the interquartile range is zero.
BandwidthStatus sheatherJonesBandwidth(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx,
                                       double* h);

// Least-squares cross-validation (Rudemo 1982, Bowman 1984): the minimiser of
// the estimated integrated squared error over [0.1 hmax, hmax], hmax =
// 1.144 s n^(-1/5), from the binned pair distances.
BandwidthStatus ucvBandwidth(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx, double* h);

// The weighted forms: w null, or n weights checked with checkWeights
// (weights.h). With w null, or with every weight equal, the unweighted rule
// above, bit for bit; zero weights drop their values first (so the values of
// positive weight need what the rule above needs, else BandwidthNoSpread).
// The normal rule is defaultBandwidthWeighted (bandwidth.h) for any weights.
// Silverman's rule, Sheather-Jones and cross-validation have no weighted
// form (R's selectors take no weights), so with positive weights that
// differ they return BandwidthNoWeightedForm. `scratch` needs room for n
// doubles.
BandwidthStatus normalBandwidthWeighted(const double* data, const double* w, uint32_t n, double* h);
BandwidthStatus silvermanBandwidthWeighted(const double* data, const double* w, uint32_t n, double* scratch,
                                           StopFn stop, void* ctx, double* h);
BandwidthStatus sheatherJonesBandwidthWeighted(const double* data, const double* w, uint32_t n, double* scratch,
                                               StopFn stop, void* ctx, double* h);
BandwidthStatus ucvBandwidthWeighted(const double* data, const double* w, uint32_t n, double* scratch, StopFn stop,
                                     void* ctx, double* h);
