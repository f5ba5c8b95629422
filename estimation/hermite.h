// Hermite polynomials and the bounds the fast Gaussian sums are certified
// with (fast_gauss.h).
//
// He_j, the probabilists' Hermite polynomials: He_0 = 1, He_1 = x,
// He_{j+1} = x He_j - j He_{j-1}; the j-th derivative of exp(-x^2/2) is
// (-1)^j He_j(x) exp(-x^2/2).
//
// The majorant Hb_j(x) = E[(x + Z)^j] with Z standard normal, that is
// sum_m C(j, 2m) (2m - 1)!! x^(j - 2m): it has the recurrence of He with a
// plus sign, Hb_{j+1} = x Hb_j + j Hb_{j-1}, non-negative coefficients, and
// |He_j(x)| <= Hb_j(|x|), because He_j(x) = E[(x + iZ)^j] (the generating
// function exp(xt - t^2/2) = E[exp((x + iZ) t)]) and |E[(x + iZ)^j]| <=
// sum_q C(j, q) |x|^(j-q) |E[(iZ)^q]| = Hb_j(|x|). Unlike Cramer's
// inequality |He_j(x)| <= 1.0865 sqrt(j!) exp(x^2/4), which it matches near
// 0, it keeps the true growth |x|^j far out, where the factor exp(x^2/4)
// would swamp exp(-x^2/2).
#pragma once

#include <cmath>
#include <cstdint>

#include "estimation/gauss.h"

// He_0(x) .. He_{count-1}(x) into he. Computed in double, the error of each
// is at most 3 j 2^-53 Hb_j(|x|) (induction on the recurrence: each step
// adds the rounding of two products and a difference, each within 2^-53 of
// terms bounded by the majorant's).
inline void hermiteValues(double x, uint32_t count, double* he)
{
    he[0] = 1;
    if (count > 1)
        he[1] = x;
    for (uint32_t j = 1; j + 1 < count; ++j)
        he[j + 1] = x * he[j] - j * he[j - 1];
}

// Hb_0(x) .. Hb_{count-1}(x) for x >= 0, each rounded up by at most a
// relative 3 j 2^-53 below the exact value: the bounds that use them carry
// a factor 1 + 2^-30 for that.
inline void hermiteMajorants(double x, uint32_t count, double* hb)
{
    hb[0] = 1;
    if (count > 1)
        hb[1] = x;
    for (uint32_t j = 1; j + 1 < count; ++j)
        hb[j + 1] = x * hb[j] + j * hb[j - 1];
}

// Hb_j(x) alone.
inline double hermiteMajorant(double x, uint32_t j)
{
    double a = 1, b = x;
    if (j == 0)
        return 1;
    for (uint32_t k = 1; k < j; ++k) {
        const double c = x * b + k * a;
        a = b;
        b = c;
    }
    return b;
}

// Mills' ratio R(x) = Phi(-x) / phi(x) for x >= 8, with a bound on its
// error: the continued fraction R(x) = 1/(x + 1/(x + 2/(x + 3/(x + ...))))
// has positive partial numerators, so its successive convergents lie on
// alternate sides of R(x), and two consecutive ones bracket it. At x >= 8
// depth 60 leaves them within a few ulps (their spread is returned in *err,
// plus the rounding of the evaluation, 2 * 60 * 2^-53 relative).
inline double millsRatio(double x, double* err)
{
    double a = x, b = x; // the tails of depths 60 and 61
    b = x + 61 / x;
    for (int k = 60; k >= 1; --k) {
        a = x + k / a;
        b = x + k / b;
    }
    // a and b are now x + 1/(...) at depths 60 and 61; R = 1/a or 1/b.
    const double ra = 1 / a, rb = 1 / b;
    *err = std::fabs(ra - rb) + std::fmax(ra, rb) * (130 * 0x1p-53);
    return 0.5 * (ra + rb);
}
