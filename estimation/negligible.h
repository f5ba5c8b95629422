// Where a Gaussian kernel term is too small to change the running sum it is
// added to, so that a sum in index order comes out the same, bit for bit,
// whether such a term is formed or not.
//
// Under round-to-nearest, fl(s + t) = s whenever |t| is below half the
// spacing of the doubles on the side of s that t points to: s + t is then
// nearer to s than to its neighbour, strictly, so no tie (which goes to the
// even neighbour) can arise. For a normal s with 2^e <= |s| < 2^(e+1) the
// spacing is 2^(e-52) away from zero and at least 2^(e-53) towards zero (half
// of it only at |s| = 2^e), so a term below 2^(e-54) never changes s, and a
// term of the same sign as s never does below 2^(e-53). A subnormal or zero
// sum has spacing 2^-1074, which only a term of exactly zero leaves alone:
// there, and for NaN, nothing is negligible and the fixed reaches of gauss.h
// stay in force.
//
// The bounds on the computed kernels assume that exp and erf return within
// two ulps of the exact value at their (double) argument (the C library
// documents one). Each cut below is set where the exact kernel is at least
// four times below the half spacing, a margin of ln 4 in the exponent u^2/2,
// that is a relative margin of at least 1/1200 in u over the u < 40 in play:
// it covers the rounding of u = (x - X)/h, of u*u/2, of exp and erf, of the
// division by sqrt(2*pi), of the cut computed here with sqrt, and of the cut
// times |h|, none of which exceeds a few parts in 2^50. The distances are
// compared with |x - X| as the term forms it, so a NaN distance is never
// negligible.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "estimation/gauss.h"

// ln 2 and ln(sqrt(2*pi)) = ln(2*pi)/2, the doubles nearest the exact values.
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLnSqrt2Pi = 0.9189385332046728;

// Sample values taken between two refreshes of a point's cut: few at first,
// so that the sum is established early and the cut shrinks soon, then twice
// as many each time up to kMaxChunk, whose distances (4 KiB) stay in the
// first-level cache.
constexpr uint32_t kFirstChunk = 16;
constexpr uint32_t kMaxChunk = 512;

// Returned by sumBinade for a sum that is zero, subnormal or not finite.
constexpr int kNoBinade = -2000;

// e with 2^e <= |s| < 2^(e+1) for a normal s; kNoBinade otherwise.
inline int sumBinade(double s)
{
    uint64_t b;
    std::memcpy(&b, &s, sizeof b);
    const int biased = static_cast<int>((b >> 52) & 0x7ff);
    return biased == 0 || biased == 0x7ff ? kNoBinade : biased - 1023;
}

// The u >= 0 at which phi(u) = exp(-u^2/2) / sqrt(2*pi) equals factor *
// 2^-k, where phi(u) is below that for every larger |u|: u = sqrt(2 * (ln
// factor + k ln 2 - ln sqrt(2*pi))), and 0 where phi(0) is below it already.
inline double gaussCut(double lnFactor, int k)
{
    const double v = 2 * (lnFactor + k * kLn2 - kLnSqrt2Pi);
    return v > 0 ? std::sqrt(v) : 0;
}

// cut * |h| as a distance to compare |x - X| with; or full * |h| where the
// product is not a normal double and its rounding is not a relative one.
inline double cutDistance(double cut, double full, double absH)
{
    const double r = cut * absH;
    return r >= DBL_MIN ? r : full * absH;
}

// Density terms gaussPdf(u), added to a sum s >= 0: the distance in
// bandwidths beyond which every term is below 2^(e-53), half the spacing
// above s. With phi(u) = 2^(e-55) at the cut, a computed term beyond it is at
// most 2^(e-55) (1 + 2^-38) + 2^-1073 (exp's two ulps at the subnormal end),
// which is below 2^(e-53) from e = -1018 on.
//
// Weighted terms w * gaussPdf(u) with every w at most 2^c: the cut of the
// sum s / 2^c, e - c in place of e. A computed term beyond it is at most
// 2^c (2^(e-c-55) (1 + 2^-38) + 2^-1073) (1 + 2^-53) + 2^-1075 (the
// product's rounding), below 2^(e-53) where both e and e - c are at least
// -1018. Unweighted terms are those of c = 0.
inline double pdfNegligibleCut(double s, int c = 0)
{
    const int e = sumBinade(s);
    if (e < -1018 || e - c < -1018)
        return kPdfReach;
    return std::fmin(kPdfReach, gaussCut(0, 55 - (e - c)));
}

// Distribution terms gaussCdf(u) = (erf(u/sqrt2) + 1) / 2, added to a sum
// s >= 0, with u = (x - X)/h.
//  - zero: for u below -zero, the term is below 2^(e-53) and leaves s as it
//    is. Near -1, erf's two ulps are 2^-52, and the term is then at most
//    Phi(u) + 2^-53 <= phi(u) + 2^-53 (Mills' ratio, u <= -1); with phi(u) =
//    2^(e-55) at the cut, that is below 2^(e-53) from e = 2 on.
//  - one, slack: for u above one, the term is 1 - delta with 0 <= delta <
//    slack = 2^(e-56): erf's two ulps below 1 and the rounding of erf + 1
//    give delta <= Phi(-u) + 2^-52, and phi(u) = 2^(e-57) at the cut, which
//    holds from e = 6 on. Whether s + (1 - delta) rounds as s + 1 does is
//    then settled by cdfOneKeeps, term by term.
// Where the sum is too small for a cut, the cut is kCdfReach (beyond which
// the term is exactly 0 or 1). A sum of fewer than 2^32 terms of at most 1
// has e <= 31, so both cuts lie above 5, where Mills' ratio applies.
struct CdfCuts {
    double zero;
    double one;
    double slack;
};

inline CdfCuts cdfNegligibleCuts(double s)
{
    const int e = sumBinade(s);
    CdfCuts c = {kCdfReach, kCdfReach, 0};
    if (e >= 2)
        c.zero = std::fmin(kCdfReach, gaussCut(0, 55 - e));
    if (e >= 6) {
        c.one = std::fmin(kCdfReach, gaussCut(0, 57 - e));
        c.slack = std::ldexp(1.0, e - 56);
    }
    return c;
}

// Whether fl(s + t) = fl(s + 1) for every t in (1 - slack, 1], given s >= 1.
// With a = fl(s + 1) and err = (s + 1) - a, exact (Knuth's two-sum), s + t
// lies in (a + err - slack, a + err], and err <= half the spacing above a
// (equal only where s + 1 was a tie that went to a, and then only t = 1
// reaches it). So s + t rounds to a when it stays above a by more than minus
// half the spacing below a, hb: err + hb > slack. That sum is rounded, but
// rounding is monotonic and slack is a double, so fl(err + hb) > slack
// implies the exact inequality.
//
// The same for a term v in place of 1, given s >= 1 and 0 <= v < 2^32 s: t
// in (v - slack, v], a = fl(s + v) (positive and normal; the two-sum is
// exact for any two doubles whose sum does not overflow).
inline bool cdfOneKeepsTerm(double s, double v, double slack)
{
    const double a = s + v;
    const double b = a - s;
    const double err = (s - (a - b)) + (v - b);
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits -= 1; // the double below a, which is positive and normal
    double below;
    std::memcpy(&below, &bits, sizeof below);
    const double hb = (a - below) * 0.5;
    return err + hb > slack;
}

inline bool cdfOneKeeps(double s, double slack) { return cdfOneKeepsTerm(s, 1, slack); }

// Weighted distribution terms w * gaussCdf(u) with every w at most 2^c: the
// cuts of the sum s / 2^c (e - c in place of e above). On the left a
// computed term is at most 2^c (2^(e-c-55) + 2^-53) (1 + 2^-53) + 2^-1075,
// below 2^(e-53) from e - c = 2 on. On the right gaussCdf(u) is 1 - delta
// with delta < 2^(e-c-56), at least 2^-50 from e - c = 6 on, so the computed
// w * (1 - delta) lies in (w - slack, w] with slack = 2^(e-55), which bounds
// w (delta + 2^-53) (the product's rounding, below 2^-53 relative; the
// product never exceeds w, rounding being monotonic). Whether s + w * (1 -
// delta) then rounds as s + w does is settled by cdfOneKeepsTerm.
inline CdfCuts cdfNegligibleCutsWeighted(double s, int c)
{
    const int e = sumBinade(s);
    CdfCuts cuts = {kCdfReach, kCdfReach, 0};
    if (e == kNoBinade)
        return cuts;
    if (e - c >= 2)
        cuts.zero = std::fmin(kCdfReach, gaussCut(0, 55 - (e - c)));
    if (e - c >= 6) {
        cuts.one = std::fmin(kCdfReach, gaussCut(0, 57 - (e - c)));
        cuts.slack = std::ldexp(1.0, e - 55);
    }
    return cuts;
}

// Tail terms gaussUpper(u) = erfc(u / sqrt2) / 2 (and gaussLower(u) =
// gaussUpper(-u), the same bound with -u for u), added to a sum s >= 0, with
// every weight at most 2^c (c = 0 unweighted): the distance in bandwidths
// beyond which, on the side where the term falls towards 0, every computed
// term is below 2^(e-53) and leaves s as it is. erfc is within 5 ulps of
// its value at the rounded z = u / sqrt2 (gauss.h), and that rounding
// changes it by a relative 2^-42 at most up to z = 27.3, where it
// underflows; so the computed term is at most Phi(-u) (1 + 2^-40) + 6 *
// 2^-1074 (the ulps of the subnormal end and the halving). Mills' ratio
// gives Phi(-u) <= phi(u) / u <= phi(u) for u >= 1, which holds at the cut
// when e - c <= 52 (at phi(u) = 2^(e-c-55), u >= 1.42); with phi(u) =
// 2^(e-c-55) there, a weighted term beyond it is at most 2^c (2^(e-c-55) (1 +
// 2^-40) + 2^-1071) (1 + 2^-53) + 2^-1075, below 2^(e-53) where both e and e
// - c are at least -1000. The other side, where the term is exactly 1 beyond
// kCdfReach (gauss.h), is added in place.
inline double tailNegligibleCut(double s, int c = 0)
{
    const int e = sumBinade(s);
    if (e < -1000 || e - c < -1000 || e - c > 52)
        return kPdfReach;
    return std::fmin(kPdfReach, gaussCut(0, 55 - (e - c)));
}

// Corrected-density terms ((A2 - A1 u) K(u)) / den, of either sign, added to
// a sum s of either sign: the distance in bandwidths beyond which every term
// is below 2^(e-54), half the smallest spacing beside s. Up to kPdfReach the
// factor (A2 - A1 u) / den is at most M = (|A2| + 41 |A1|) / |den| (41, for
// the rounding of u near the reach; beyond it the term is exactly 0), so
// with M phi(u) = 2^(e-56) at the cut the computed term is at most 2^(e-56)
// (1 + 2^-37) plus the absolute error of the subnormal end, 2^-1073 (M + 1 +
// 1/|den|). The cut is taken only where M and 1/|den| are at most 2^64 and
// e >= -900, so that this error is below 2^-1000, far under 2^(e-56).
// lnM is ln M, formed once per point (NaN where M is not finite: no cut).
//
// Weighted terms (w ((A2 - A1 u) K(u))) / den with every w at most 2^c: the
// cut of the sum s / 2^c. The product with w multiplies the bound above by
// at most 2^c (1 + 2^-53) and adds 2^-1075 before the division, so a term
// beyond the cut is at most 2^(e-56) (1 + 2^-36) + 2^(c-1007) + 2^-1010,
// below 2^(e-54) where both e and e - c are at least -900. Unweighted terms
// are those of c = 0.
inline double boundNegligibleCut(double s, double M, double lnM, double invDen, int c = 0)
{
    const int e = sumBinade(s);
    if (e < -900 || e - c < -900 || !(M <= 0x1p64) || !(invDen <= 0x1p64))
        return kPdfReach;
    return std::fmin(kPdfReach, gaussCut(lnM, 56 - (e - c)));
}
