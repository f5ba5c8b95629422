#include "estimation/bound_pdf.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "estimation/bound_term.h"
#include "estimation/negligible.h"

namespace {

// The moments of the point x (bound_term.h).
BoundMoments pointMoments(double x, const KernelEstParam* p)
{
    return boundMoments((p->lb - x) / p->h, (p->ub - x) / p->h, p);
}

// Negated tests, so that a NaN point is outside too; the bounds are inside.
// An infinite point is outside even an open side: every sample value is
// infinitely far from it, where the density is 0.
bool insideBounds(double x, const KernelEstParam* p) { return x >= p->lb && x <= p->ub && std::fabs(x) <= DBL_MAX; }

// A term whose distance u = (x - X)/h is infinite (x - X or the division
// overflowed, or h is 0) is left out: its kernel value is 0, and (a2 - a1 u)
// K(u) tends to 0 as u grows for any kernel of finite first moment, while
// the product formed at u = inf would be inf * 0 = NaN. Leaving it out adds
// nothing, as its limit would.
bool infiniteDistance(double u) { return std::isinf(u); }

// The sum over n*h (weighted: the sum of the weights times h), clipped below
// at +0: a NaN and a negative zero pass unchanged.
double clippedDensity(double s, const KernelEstParam* p)
{
    const double mass = sampleMass(&p->wt, p->nData);
    const double r = s / (mass * p->h);
    return r < 0 ? +0.0 : r;
}

} // namespace

double kernelEstBoundPDF(double x, void* param)
{
    const KernelEstParam* p = static_cast<const KernelEstParam*>(param);
    if (!insideBounds(x, p))
        return 0;
    const BoundMoments m = pointMoments(x, p);
    const double* w = p->wt.w;
    double s = 0;
    for (uint32_t i = 0; i < p->nData; ++i) {
        const double u = (x - p->data[i]) / p->h;
        if (infiniteDistance(u))
            continue;
        const double K = p->kernel(u);
        s = (w != nullptr ? correctedTerm(m, u, K, w[i]) : correctedTerm(m, u, K)) + s;
    }
    return clippedDensity(s, p);
}

namespace {

// The sums of the points at, one pass over the sample, each in index order
// as kernelEstBoundPDF forms it. A term beyond the reach is
// (finite * +0) / den = +0 or -0, and adding either leaves a sum as it is
// (it starts at +0 and is never -0), so it is not formed.
template <bool Gaussian, bool Weighted>
void boundSums(const double* at, int count, const BoundMoments* m, const KernelEstParam* p, double reach, double* s)
{
    const double* w = p->wt.w;
    const double* data = p->data;
    const uint32_t n = p->nData;
    const double h = p->h;
    const KernelFn kernel = p->kernel;
    for (uint32_t i = 0; i < n; ++i) {
        const double X = data[i];
        for (int k = 0; k < count; ++k) {
            const double d = at[k] - X;
            if (std::fabs(d) > reach)
                continue;
            const double u = d / h;
            if (infiniteDistance(u))
                continue;
            const double K = Gaussian ? gaussPdf(u) : kernel(u);
            s[k] = correctedTermOf<Weighted>(m[k], u, K, w, i) + s[k];
        }
    }
}

// The sum of one point with the Gaussian kernel, where its terms beyond
// kPdfReach are known to be zero (the support is known), leaving out as
// well the terms too small to change the sum (negligible.h). The terms have
// either sign and the sum can shrink, so the cut taken from the sum holds
// only while |s| stays in its binade or above: where it falls below, the
// cut is taken again from the new sum and the rest of the chunk gathered
// again. A chunk's distances within the cut are gathered first, so that the
// terms are then formed in a loop without branches. Weighted, the cut allows
// for weights up to 2^wt.exp.
template <bool Weighted>
double boundSumNear(double x, const BoundMoments& m, const KernelEstParam* p)
{
    const double* w = p->wt.w;
    const int wExp = Weighted ? p->wt.exp : 0;
    const double* data = p->data;
    const uint32_t n = p->nData;
    const double h = p->h;
    const double absH = std::fabs(h);
    const CorrectedTermBound b = correctedTermBound(m);
    double near[kMaxChunk];
    uint32_t at[kMaxChunk];
    double s = 0;
    uint32_t chunk = kFirstChunk;
    for (uint32_t i0 = 0, i1; i0 < n; i0 = i1, chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk) {
        i1 = n - i0 < chunk ? n : i0 + chunk;
        for (uint32_t i = i0; i < i1;) {
            const double cut = boundNegligibleCut(s, b.M, b.lnM, b.invDen, wExp);
            const double reach = cutDistance(cut, kPdfReach, absH);
            // Below this |s| the cut no longer holds.
            const double floor = cut < kPdfReach ? std::ldexp(1.0, sumBinade(s)) : 0;
            uint32_t c = 0;
            for (uint32_t q = i; q < i1; ++q) {
                const double d = x - data[q];
                near[c] = d;
                at[c] = q;
                c += !(std::fabs(d) > reach);
            }
            i = i1;
            for (uint32_t k = 0; k < c; ++k) {
                const double u = near[k] / h;
                s = correctedTermOf<Weighted>(m, u, gaussPdf(u), w, at[k]) + s;
                if (std::fabs(s) < floor) {
                    i = at[k] + 1;
                    break;
                }
            }
        }
    }
    return s;
}

} // namespace

void kernelEstBoundPDFs(const double* x, double* y, int count, const KernelEstParam* p, const KernelEstSupport* support)
{
    const bool skipFar = support->known;
    // The points inside the bounds, with their moments as kernelEstBoundPDF
    // forms them; the others are 0.
    int index[kBoundBatch];
    double at[kBoundBatch], s[kBoundBatch];
    BoundMoments m[kBoundBatch];
    int active = 0;
    for (int k = 0; k < count; ++k) {
        y[k] = 0;
        if (!insideBounds(x[k], p))
            continue;
        index[active] = k;
        at[active] = x[k];
        m[active] = pointMoments(x[k], p);
        s[active] = 0;
        ++active;
    }
    if (active == 0)
        return;
    const bool weighted = p->wt.w != nullptr;
    if (skipFar && p->kernel == gaussPdf) {
        for (int k = 0; k < active; ++k)
            y[index[k]] = clippedDensity(
                weighted ? boundSumNear<true>(at[k], m[k], p) : boundSumNear<false>(at[k], m[k], p), p);
        return;
    }
    const double reach = skipFar ? kPdfReach * std::fabs(p->h) : std::numeric_limits<double>::infinity();
    if (p->kernel == gaussPdf) {
        if (weighted)
            boundSums<true, true>(at, active, m, p, reach, s);
        else
            boundSums<true, false>(at, active, m, p, reach, s);
    } else if (weighted) {
        boundSums<false, true>(at, active, m, p, reach, s);
    } else {
        boundSums<false, false>(at, active, m, p, reach, s);
    }
    for (int k = 0; k < active; ++k)
        y[index[k]] = clippedDensity(s[k], p);
}

KernelEstSupport kernelEstBoundSupport(const KernelEstParam* p)
{
    const KernelEstSupport unknown = {false, 0, 0};
    if (p->kernel != gaussPdf || p->a0 != gauss_a0 || p->a1 != gauss_a1 || p->a2 != gauss_a2)
        return unknown;
    const double h = std::fabs(p->h);
    if (p->nData == 0 || !(h > 0) || !(h <= DBL_MAX))
        return unknown;

    // The reach of the values of positive weight (all, unweighted); the
    // magnitude of them all, for the finiteness of every term.
    const double* w = p->wt.w;
    double dMin = std::numeric_limits<double>::infinity();
    double dMax = -dMin;
    double mag = 0;
    for (uint32_t i = 0; i < p->nData; ++i) {
        const double d = p->data[i];
        if (!std::isfinite(d))
            return unknown;
        mag = std::fmax(mag, std::fabs(d));
        if (w != nullptr && !(w[i] > 0))
            continue;
        if (d < dMin)
            dMin = d;
        if (d > dMax)
            dMax = d;
    }
    if (!(dMin <= dMax))
        return unknown;
    // The cut points dMin - 40h and dMax + 40h round by at most 2^-13 h.
    if (!(mag <= 0x1p40 * h))
        return unknown;
    // For x in [lb, ub] the moment interval [(lb-x)/h, (ub-x)/h] holds 0 and
    // is at least 1 wide, so a0*a2 - a1^2 stays above 0.009: no 0/0 terms.
    if (!(p->ub - p->lb >= h))
        return unknown;
    // Both moment limits are finite (openLimit), so a0, a1 and a2 are; a
    // term whose u = (x - X)/h is finite has a finite (a2 - a1*u) (|a1| <
    // 0.4, a2 <= 1) and beyond the reach is (finite * +0) / den; one whose u
    // is infinite is left out by every sum. With a finite reach 40h, a
    // distance x - X that overflows, or whose u does, lies beyond the reach
    // (|u| > DBL_MAX needs |x - X| > DBL_MAX h, and that is past 40h when h
    // < 1, while h >= 1 keeps u finite), so the sums that skip the far terms
    // skip those too.
    if (!(kPdfReach * h <= DBL_MAX))
        return unknown;

    return KernelEstSupport{true, dMin - kPdfReach * h, dMax + kPdfReach * h};
}
