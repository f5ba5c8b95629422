// Data-driven bandwidth selectors for a Gaussian kernel: Silverman's robust
// rule, the Sheather-Jones solve-the-equation plug-in, and least-squares
// (unbiased) cross-validation. Free functions over plain data; nothing here
// allocates or raises, and every sum runs in index order.
#pragma once

#include <cstdint>

enum BandwidthStatus {
    BandwidthOk,
    BandwidthNoSpread,  // the scale the rule starts from is zero
    BandwidthTooSparse, // a plug-in functional is not positive and finite
    BandwidthNoRoot     // the plug-in equation has no root in the widened range
};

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

// Needs n >= 2 finite values with max > min. O(n + kPairBins^2): the values
// are tabulated into kPairBins bins first, and the pairs counted bin by bin
// (exact integers in double).
void binPairDistances(const double* data, uint32_t n, PairBins* bins);

// The quantile of type 7 in Hyndman and Fan (1996), p in [0, 1], of the n
// ascending values: (1 - g) x[j] + g x[j + 1] with j + g = (n - 1) p
// (0-based), the lower value alone where g = 0 or the two are equal.
double quantileType7(const double* sorted, uint32_t n, double p);

// The third quartile less the first, of type 7; `scratch` holds n doubles
// and receives the sorted values.
double interquartileRange(const double* data, uint32_t n, double* scratch);

// Silverman (1986, eq. 3.31): 0.9 min(s, IQR/1.34) n^(-1/5); where the
// interquartile range is zero, s alone. BandwidthNoSpread when s is zero.
BandwidthStatus silvermanBandwidth(const double* data, uint32_t n, double* scratch, double* h);

// Sheather and Jones (1991), the solve-the-equation rule: the root of
// h = (R(K) / (n psi4(g(h))))^(1/5) with the pilot g(h) = alpha2 h^(5/7), the
// density functionals estimated from the binned pair distances.
BandwidthStatus sheatherJonesBandwidth(const double* data, uint32_t n, double* scratch, double* h);

// Least-squares cross-validation (Rudemo 1982, Bowman 1984): the minimiser of
// the estimated integrated squared error over [0.1 hmax, hmax], hmax =
// 1.144 s n^(-1/5), from the binned pair distances.
BandwidthStatus ucvBandwidth(const double* data, uint32_t n, double* h);
