#include "estimation/kernels.h"

#include <cmath>

namespace {

// The heights, each the double of its expression: 1/(2 sqrt3) for the box,
// 3/(4 sqrt5) at the centre of the Epanechnikov kernel.
const double kBoxHeight = 0.2886751345948129;
const double kEpanechnikovHeight = 0.33541019662496846;

// A limit cut to the support [-a, a], NaN kept.
double cut(double u, double a) { return u < -a ? -a : (u > a ? a : u); }

// An interval [lo, hi] of u cut to the support, in t = u / a: its ends s, e
// and its width w formed as (hi - lo) / a, not as e - s, which would carry
// the rounding of both quotients into the width of a narrow interval.
struct Span {
    double s, e, w;
};

Span spanOf(double lo, double hi, double a)
{
    const double l = cut(lo, a), h = cut(hi, a);
    return Span{l / a, h / a, (h - l) / a};
}

// S_j(e, s) = sum_{i<j} e^i s^(j-1-i), so that e^j - s^j = (e - s) S_j, by
// S_1 = 1, S_j = e^(j-1) + s S_(j-1).
double powerSum(int j, double e, double s)
{
    double sum = 1, ePower = 1;
    for (int i = 1; i < j; ++i) {
        ePower = ePower * e;
        sum = ePower + s * sum;
    }
    return sum;
}

// The box's moments over [s, e] in t, times a^m: k(t) = 1/2, so
// int t^m k = (e - s) S_(m+1) / (2 (m + 1)).
double boxMoment(int m, double lo, double hi)
{
    const Span t = spanOf(lo, hi, kSqrt3);
    const double s = t.s, e = t.e, w = t.w;
    if (m == 0)
        return w * 0.5;
    if (m == 1)
        return kSqrt3 * (w * powerSum(2, e, s) * 0.25);
    return w * powerSum(3, e, s) * 0.5; // a^2 / 6 = 1/2
}

// One side of the triangle, [lo, hi] within [0, a] (sign -1: k = 1 - t) or
// within [-a, 0] (sign +1: k = 1 + t), times a^m:
// int t^m (1 + sign t) = (e - s) (S_(m+1) / (m+1) + sign S_(m+2) / (m+2)).
double triangleSide(int m, double lo, double hi, double sign)
{
    const Span t = spanOf(lo, hi, kSqrt6);
    const double s = t.s, e = t.e, w = t.w;
    if (m == 0)
        return w * (1 + sign * powerSum(2, e, s) * 0.5);
    if (m == 1)
        return kSqrt6 * (w * (powerSum(2, e, s) * 0.5 + sign * powerSum(3, e, s) / 3));
    return w * (2 * powerSum(3, e, s) + sign * 1.5 * powerSum(4, e, s)); // times a^2 = 6
}

double triangleMoment(int m, double lo, double hi)
{
    if (std::isnan(lo) || std::isnan(hi))
        return lo + hi;
    if (lo > hi)
        return -triangleMoment(m, hi, lo);
    const double left = lo < 0 ? triangleSide(m, lo, hi < 0 ? hi : 0, 1) : 0;
    const double right = hi > 0 ? triangleSide(m, lo > 0 ? lo : 0, hi, -1) : 0;
    return left + right;
}

// k(t) = 3/4 (1 - t^2):
//   int k       = (e - s) (3 - S_3) / 4,
//   int t k     = (e - s) (2 S_2 - S_4) 3/16,
//   int t^2 k   = (e - s) (5 S_3 - 3 S_5) / 20, times a^2 = 5: / 4.
double epanechnikovMoment(int m, double lo, double hi)
{
    const Span t = spanOf(lo, hi, kSqrt5);
    const double s = t.s, e = t.e, w = t.w;
    if (m == 0)
        return w * (3 - powerSum(3, e, s)) * 0.25;
    if (m == 1)
        return kSqrt5 * (w * (2 * powerSum(2, e, s) - powerSum(4, e, s)) * 0.1875);
    return w * (5 * powerSum(3, e, s) - 3 * powerSum(5, e, s)) * 0.25;
}

} // namespace

double boxInside(double u) { return std::isnan(u) ? u : kBoxHeight; }
double triangleInside(double u) { return (1 - std::fabs(u / kSqrt6)) / kSqrt6; }
double epanechnikovInside(double u)
{
    const double t = u / kSqrt5;
    return kEpanechnikovHeight * (1 - t * t);
}

double boxPdf(double u)
{
    const double t = u / kSqrt3;
    return std::fabs(t) > 1 ? 0 : (std::isnan(t) ? t : kBoxHeight);
}

double boxCdf(double u)
{
    const double t = u / kSqrt3;
    return t > 1 ? 1 : (t < -1 ? 0 : (t + 1) * 0.5);
}

double trianglePdf(double u)
{
    const double t = u / kSqrt6;
    return std::fabs(t) > 1 ? 0 : (1 - std::fabs(t)) / kSqrt6;
}

// (1 + t)^2 / 2 on the left, 1 - (1 - t)^2 / 2 on the right: each side in
// the form that keeps its tail's relative accuracy.
double triangleCdf(double u)
{
    const double t = u / kSqrt6;
    if (t > 1)
        return 1;
    if (t < -1)
        return 0;
    if (t <= 0)
        return (1 + t) * (1 + t) * 0.5;
    return 1 - (1 - t) * (1 - t) * 0.5;
}

double epanechnikovPdf(double u)
{
    const double t = u / kSqrt5;
    return std::fabs(t) > 1 ? 0 : kEpanechnikovHeight * (1 - t * t);
}

// 1/2 + (3t - t^3)/4 = (1 + t)^2 (2 - t) / 4, and 1 - (1 - t)^2 (2 + t) / 4
// on the right, as for the triangle.
double epanechnikovCdf(double u)
{
    const double t = u / kSqrt5;
    if (t > 1)
        return 1;
    if (t < -1)
        return 0;
    if (t <= 0)
        return (1 + t) * (1 + t) * (2 - t) * 0.25;
    return 1 - (1 - t) * (1 - t) * (2 + t) * 0.25;
}

double box_a0(double lo, double hi) { return boxMoment(0, lo, hi); }
double box_a1(double lo, double hi) { return boxMoment(1, lo, hi); }
double box_a2(double lo, double hi) { return boxMoment(2, lo, hi); }
double triangle_a0(double lo, double hi) { return triangleMoment(0, lo, hi); }
double triangle_a1(double lo, double hi) { return triangleMoment(1, lo, hi); }
double triangle_a2(double lo, double hi) { return triangleMoment(2, lo, hi); }
double epanechnikov_a0(double lo, double hi) { return epanechnikovMoment(0, lo, hi); }
double epanechnikov_a1(double lo, double hi) { return epanechnikovMoment(1, lo, hi); }
double epanechnikov_a2(double lo, double hi) { return epanechnikovMoment(2, lo, hi); }

Kernel kernelOf(KernelKind kind)
{
    switch (kind) {
    case KernelNormal: return Kernel{gaussPdf, gaussCdf, gauss_a0, gauss_a1, gauss_a2, 0, gaussPdf};
    case KernelBox: return Kernel{boxPdf, boxCdf, box_a0, box_a1, box_a2, kSqrt3, boxInside};
    case KernelTriangle:
        return Kernel{trianglePdf, triangleCdf, triangle_a0, triangle_a1, triangle_a2, kSqrt6, triangleInside};
    case KernelEpanechnikov:
        return Kernel{epanechnikovPdf, epanechnikovCdf, epanechnikov_a0,   epanechnikov_a1,
                      epanechnikov_a2, kSqrt5,          epanechnikovInside};
    }
    return Kernel{gaussPdf, gaussCdf, gauss_a0, gauss_a1, gauss_a2, 0, gaussPdf};
}
