#include "estimation/moments.h"

#include <cmath>

#include "estimation/gauss.h"

namespace {

// exp(-v^2/2), the exponent formed as (-0.5 * v) * v.
double halfSquareExp(double v) { return std::exp((-0.5 * v) * v); }

} // namespace

double gauss_a0(double lo, double hi)
{
    const double e1 = std::erf(hi / kSqrt2);
    const double e2 = std::erf(lo / kSqrt2);
    return e1 * 0.5 - 0.5 * e2;
}

double gauss_a1(double lo, double hi)
{
    const double gHi = halfSquareExp(hi);
    const double gLo = halfSquareExp(lo);
    return gLo / kSqrt2Pi + (-gHi) / kSqrt2Pi;
}

double gauss_a2(double lo, double hi)
{
    const double gHi = halfSquareExp(hi);
    const double eHi = std::erf(hi / kSqrt2);
    const double gLo = halfSquareExp(lo);
    const double eLo = std::erf(lo / kSqrt2);
    // Left to right: ((upper two terms) + lower density term) - lower erf term.
    double s = (-hi) * gHi / kSqrt2Pi + eHi * 0.5;
    s = s + lo * gLo / kSqrt2Pi;
    return s - 0.5 * eLo;
}
