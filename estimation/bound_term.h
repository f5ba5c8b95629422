// One term of the boundary-corrected density (Jones 1993, bound_pdf.h) and
// the moments of the point it is formed at: the one place every loop over
// the sample (point by point, in batches, and in the bounded distribution
// function's integrand) takes them from, so that they all form the same
// bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "estimation/bound_pdf.h"
#include "estimation/bounds.h"

// What a term takes from its point alone: the moments over the part of the
// kernel's support that maps into the bounds. With the moment limits lo =
// (lb - x)/h and hi = (ub - x)/h, A2 = a2(lo, hi), A1 = a1(-hi, -lo) (the
// mirrored interval: the range of u = (x - X)/h for X inside the bounds;
// a0 and a2 are even in t), and den = a0(lo, hi) A2 - A1 A1, in this order.
// The limits are taken through openLimit (bounds.h), so that an open side
// (an infinite bound) or a limit that overflows gives the full-line moments
// rather than NaN, and every finite limit the moments it always gave.
struct BoundMoments {
    double A2;
    double A1;
    double den;
};

inline BoundMoments boundMoments(double lo, double hi, const KernelEstParam* p)
{
    lo = openLimit(lo);
    hi = openLimit(hi);
    const double A2 = p->a2(lo, hi);
    const double A1 = p->a1(-hi, -lo);
    const double A0 = p->a0(lo, hi);
    return BoundMoments{A2, A1, A0 * A2 - A1 * A1};
}

// ((A2 - A1 u) K) / den, with K the kernel at u; weighted, (w ((A2 - A1 u)
// K)) / den, the weight multiplying the kernel's term before the division.
// Each term is divided by den on its own: hoisting the division out of the
// sum (or multiplying by 1/den) is the same in exact arithmetic but rounds
// differently, and changes the last bits of every estimate.
inline double correctedTerm(const BoundMoments& m, double u, double K) { return ((m.A2 - m.A1 * u) * K) / m.den; }

inline double correctedTerm(const BoundMoments& m, double u, double K, double w)
{
    return (w * ((m.A2 - m.A1 * u) * K)) / m.den;
}

// The term of sample i, weighted where Weighted (w its weights): the form
// the loops instantiate once with weights and once without.
template <bool Weighted>
inline double correctedTermOf(const BoundMoments& m, double u, double K, const double* w, uint32_t i)
{
    return Weighted ? correctedTerm(m, u, K, w[i]) : correctedTerm(m, u, K);
}

// Where the Gaussian terms of a point can be left out (negligible.h:
// boundNegligibleCut): up to kPdfReach the factor (A2 - A1 u) / den of the
// kernel is at most M = (|A2| + 41 |A1|) / |den|, with lnM = ln M.
struct CorrectedTermBound {
    double invDen, M, lnM;
};

inline CorrectedTermBound correctedTermBound(const BoundMoments& m)
{
    const double invDen = 1 / std::fabs(m.den);
    const double M = (std::fabs(m.A2) + 41 * std::fabs(m.A1)) * invDen;
    return CorrectedTermBound{invDen, M, std::log(M)};
}
