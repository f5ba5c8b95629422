#include "estimation/moments.h"

#include <cmath>

#include "estimation/gauss.h"

namespace {

// exp(-v^2/2), the exponent formed as (-0.5 * v) * v.
double halfSquareExp(double v) { return std::exp((-0.5 * v) * v); }

// Closer than this to 0 (in bandwidths) at both limits, the moments are
// summed from the power series of phi instead of the closed forms. There
// the closed forms are differences of values near phi(0) or near each other,
// which cancel: over an interval of width w their absolute error stays near
// 1e-16 while a2 and the determinant a0*a2 - a1^2 shrink like w^3 and w^4,
// so the corrected density of bounds much narrower than the bandwidth is
// lost. Beyond it (the interval is then wider than 1) they lose at most a
// few ulps (and on [-1, 1] itself are correctly rounded, where the series is
// an ulp off); ordinary bounds, many bandwidths wide, never reach the series.
const double kSeriesReach = 1;
// Terms of the series kept: the k-th coefficient of phi(t)/phi(0) is
// (-1/2)^k / k!, and for |t| < 1 the first one left out, 1 / (2^17 17!),
// is below 3e-20, far under the rounding of the sum.
const int kSeriesTerms = 17;

bool inSeriesReach(double lo, double hi) { return std::fabs(lo) < kSeriesReach && std::fabs(hi) < kSeriesReach; }

// sqrt(2*pi) times the antiderivative of t^m phi(t) that vanishes at 0, from
// phi(t) = phi(0) sum_k (-1/2)^k t^(2k) / k!:
//   t^(m+1) sum_k c_k t^(2k) / (2k+m+1),  c_k = (-1/2)^k / k!,
// the sum by Horner's rule from its smallest term, so that it is good to
// about an ulp. For m = 0 and 2 it is odd in t, so the moment over an
// interval holding 0 is a sum, not a difference; for m = 1 it is even, and
// the difference that is left has an absolute error of about an ulp of t^2.
double seriesAntiderivative(int m, double t)
{
    double c[kSeriesTerms];
    c[0] = 1;
    for (int k = 1; k < kSeriesTerms; ++k)
        c[k] = c[k - 1] * -0.5 / k;
    const double t2 = t * t;
    double s = 0;
    for (int k = kSeriesTerms - 1; k >= 0; --k)
        s = s * t2 + c[k] / (2 * k + m + 1);
    double p = t;
    for (int j = 0; j < m; ++j)
        p = p * t;
    return s * p;
}

// phi(0) = 1/sqrt(2*pi), the double nearest the exact value. (Dividing by
// kSqrtOfDouble2Pi, which is one ulp below sqrt(2*pi), would leave the series an ulp
// high; the closed forms keep that constant, as the estimates are defined.)
const double kInvSqrt2Pi = 0.3989422804014327;

double seriesMoment(int m, double lo, double hi)
{
    return (seriesAntiderivative(m, hi) - seriesAntiderivative(m, lo)) * kInvSqrt2Pi;
}

} // namespace

double gauss_a0(double lo, double hi)
{
    if (inSeriesReach(lo, hi))
        return seriesMoment(0, lo, hi);
    const double e1 = std::erf(hi / kSqrt2);
    const double e2 = std::erf(lo / kSqrt2);
    return e1 * 0.5 - 0.5 * e2;
}

double gauss_a1(double lo, double hi)
{
    if (inSeriesReach(lo, hi))
        return seriesMoment(1, lo, hi);
    const double gHi = halfSquareExp(hi);
    const double gLo = halfSquareExp(lo);
    return gLo / kSqrtOfDouble2Pi + (-gHi) / kSqrtOfDouble2Pi;
}

double gauss_a2(double lo, double hi)
{
    if (inSeriesReach(lo, hi))
        return seriesMoment(2, lo, hi);
    const double gHi = halfSquareExp(hi);
    const double eHi = std::erf(hi / kSqrt2);
    const double gLo = halfSquareExp(lo);
    const double eLo = std::erf(lo / kSqrt2);
    // Left to right: ((upper two terms) + lower density term) - lower erf term.
    double s = (-hi) * gHi / kSqrtOfDouble2Pi + eHi * 0.5;
    s = s + lo * gLo / kSqrtOfDouble2Pi;
    return s - 0.5 * eLo;
}
