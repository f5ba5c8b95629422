#include "estimation/bound_pdf.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "estimation/negligible.h"

namespace {

// What the corrected density of one point takes from the point alone: the
// moments over the part of the kernel's support that maps into the bounds,
// formed once per point. The first moment runs over the mirrored interval
// (-hi, -lo), the range of u = (x - X)/h for X inside the bounds; a0 and a2
// are even in t.
struct PointMoments {
    double A2;
    double A1;
    double den; // a0*a2 - a1^2
};

PointMoments pointMoments(double x, const KernelEstParam* p)
{
    const double lo = (p->lb - x) / p->h;
    const double hi = (p->ub - x) / p->h;
    const double A2 = p->a2(lo, hi);
    const double A1 = p->a1(-hi, -lo);
    const double A0 = p->a0(lo, hi);
    return PointMoments{A2, A1, A0 * A2 - A1 * A1};
}

// Negated tests, so that a NaN point is outside too; the bounds are inside.
bool insideBounds(double x, const KernelEstParam* p) { return x >= p->lb && x <= p->ub; }

// The sum over n*h (weighted: the sum of the weights times h), clipped below
// at +0: a NaN and a negative zero pass unchanged.
double clippedDensity(double s, const KernelEstParam* p)
{
    const double mass = p->wt.w != nullptr ? p->wt.sum : static_cast<double>(p->nData);
    const double r = s / (mass * p->h);
    return r < 0 ? +0.0 : r;
}

} // namespace

double kernelEstBoundPDF(double x, void* param)
{
    const KernelEstParam* p = static_cast<const KernelEstParam*>(param);
    if (!insideBounds(x, p))
        return 0;
    const PointMoments m = pointMoments(x, p);

    // Each term is divided by den on its own, inside the loop. Hoisting the
    // division out of the sum (or multiplying by 1/den) is the same in exact
    // arithmetic but rounds differently, and changes the last bits of every
    // estimate: keep it here.
    // Weighted, the weight multiplies the kernel's term before the division.
    const double* w = p->wt.w;
    double s = 0;
    for (uint32_t i = 0; i < p->nData; ++i) {
        const double u = (x - p->data[i]) / p->h;
        const double K = p->kernel(u);
        if (w != nullptr)
            s = (w[i] * ((m.A2 - m.A1 * u) * K)) / m.den + s;
        else
            s = ((m.A2 - m.A1 * u) * K) / m.den + s;
    }
    return clippedDensity(s, p);
}

namespace {

// The sums of the points at, one pass over the sample, each in index order
// as kernelEstBoundPDF forms it. A term beyond the reach is
// (finite * +0) / den = +0 or -0, and adding either leaves a sum as it is
// (it starts at +0 and is never -0), so it is not formed.
template <bool Gaussian, bool Weighted>
void boundSums(const double* at, int count, const PointMoments* m, const KernelEstParam* p, double reach, double* s)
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
            const double K = Gaussian ? gaussPdf(u) : kernel(u);
            if (Weighted)
                s[k] = (w[i] * ((m[k].A2 - m[k].A1 * u) * K)) / m[k].den + s[k];
            else
                s[k] = ((m[k].A2 - m[k].A1 * u) * K) / m[k].den + s[k];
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
double boundSumNear(double x, const PointMoments& m, const KernelEstParam* p)
{
    const double* w = p->wt.w;
    const int wExp = Weighted ? p->wt.exp : 0;
    const double* data = p->data;
    const uint32_t n = p->nData;
    const double h = p->h;
    const double absH = std::fabs(h);
    // The factor of the kernel in a term, (A2 - A1 u) / den, is at most M
    // up to the reach (negligible.h).
    const double invDen = 1 / std::fabs(m.den);
    const double M = (std::fabs(m.A2) + 41 * std::fabs(m.A1)) * invDen;
    const double lnM = std::log(M);
    double near[kMaxChunk];
    uint32_t at[kMaxChunk];
    double s = 0;
    uint32_t chunk = kFirstChunk;
    for (uint32_t i0 = 0, i1; i0 < n; i0 = i1, chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk) {
        i1 = n - i0 < chunk ? n : i0 + chunk;
        for (uint32_t i = i0; i < i1;) {
            const double cut = boundNegligibleCut(s, M, lnM, invDen, wExp);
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
                if (Weighted)
                    s = (w[at[k]] * ((m.A2 - m.A1 * u) * gaussPdf(u))) / m.den + s;
                else
                    s = ((m.A2 - m.A1 * u) * gaussPdf(u)) / m.den + s;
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

void kernelEstBoundPDFs(const double* x, double* y, int count, const KernelEstParam* p, bool skipFar)
{
    // The points inside the bounds, with their moments as kernelEstBoundPDF
    // forms them; the others are 0.
    int index[kBoundBatch];
    double at[kBoundBatch], s[kBoundBatch];
    PointMoments m[kBoundBatch];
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
    // Every u = (x - X)/h and both moment limits stay finite, so (a2 - a1*u)
    // is finite (|a1| < 0.4, a2 <= 1) and each term is (finite * +0) / den.
    if (!((std::fmax(std::fabs(p->lb), std::fabs(p->ub)) + mag) / h <= DBL_MAX))
        return unknown;

    return KernelEstSupport{true, dMin - kPdfReach * h, dMax + kPdfReach * h};
}
