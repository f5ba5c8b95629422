#include "estimation/bound_pdf.h"

#include <cfloat>
#include <cmath>
#include <limits>

double kernelEstBoundPDF(double x, void* param)
{
    const KernelEstParam* p = static_cast<const KernelEstParam*>(param);
    // Negated tests, so that a NaN point is outside too; the bounds are inside.
    if (!(x >= p->lb))
        return 0;
    if (!(x <= p->ub))
        return 0;

    const double lo = (p->lb - x) / p->h;
    const double hi = (p->ub - x) / p->h;
    // The moments depend on x only, so they are formed once per point. The
    // first moment runs over the mirrored interval (-hi, -lo), the range of
    // u = (x - X)/h for X inside the bounds; a0 and a2 are even in t.
    const double A2 = p->a2(lo, hi);
    const double A1 = p->a1(-hi, -lo);
    const double A0 = p->a0(lo, hi);
    const double den = A0 * A2 - A1 * A1;

    // Each term is divided by den on its own, inside the loop. Hoisting the
    // division out of the sum (or multiplying by 1/den) is the same in exact
    // arithmetic but rounds differently, and changes the last bits of every
    // estimate: keep it here.
    double s = 0;
    for (uint32_t i = 0; i < p->nData; ++i) {
        const double u = (x - p->data[i]) / p->h;
        const double K = p->kernel(u);
        s = ((A2 - A1 * u) * K) / den + s;
    }
    const double r = s / (static_cast<double>(p->nData) * p->h);
    // Clip negative values only: a NaN and a negative zero pass unchanged.
    if (r < 0)
        return +0.0;
    return r;
}

namespace {

// The sums of the points at, one pass over the sample, each in index order
// as kernelEstBoundPDF forms it. A term beyond the reach is
// (finite * +0) / den = +0 or -0, and adding either leaves a sum as it is
// (it starts at +0 and is never -0), so it is not formed.
template <bool Gaussian>
void boundSums(const double* at, int count, const double* A2, const double* A1, const double* den,
               const KernelEstParam* p, double reach, double* s)
{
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
            s[k] = ((A2[k] - A1[k] * u) * K) / den[k] + s[k];
        }
    }
}

} // namespace

void kernelEstBoundPDFs(const double* x, double* y, int count, const KernelEstParam* p, bool skipFar)
{
    // The points inside the bounds, with their moments and determinant as
    // kernelEstBoundPDF forms them; the others are 0.
    int index[kBoundBatch];
    double at[kBoundBatch], A2[kBoundBatch], A1[kBoundBatch], den[kBoundBatch], s[kBoundBatch];
    int active = 0;
    for (int k = 0; k < count; ++k) {
        y[k] = 0;
        if (!(x[k] >= p->lb) || !(x[k] <= p->ub))
            continue;
        const double lo = (p->lb - x[k]) / p->h;
        const double hi = (p->ub - x[k]) / p->h;
        index[active] = k;
        at[active] = x[k];
        A2[active] = p->a2(lo, hi);
        A1[active] = p->a1(-hi, -lo);
        const double A0 = p->a0(lo, hi);
        den[active] = A0 * A2[active] - A1[active] * A1[active];
        s[active] = 0;
        ++active;
    }
    if (active == 0)
        return;
    const double reach = skipFar ? kPdfReach * std::fabs(p->h) : std::numeric_limits<double>::infinity();
    if (p->kernel == gaussPdf)
        boundSums<true>(at, active, A2, A1, den, p, reach, s);
    else
        boundSums<false>(at, active, A2, A1, den, p, reach, s);
    for (int k = 0; k < active; ++k) {
        const double r = s[k] / (static_cast<double>(p->nData) * p->h);
        y[index[k]] = r < 0 ? +0.0 : r;
    }
}

KernelEstSupport kernelEstBoundSupport(const KernelEstParam* p)
{
    const KernelEstSupport unknown = {false, 0, 0};
    if (p->kernel != gaussPdf || p->a0 != gauss_a0 || p->a1 != gauss_a1 || p->a2 != gauss_a2)
        return unknown;
    const double h = std::fabs(p->h);
    if (p->nData == 0 || !(h > 0) || !(h <= DBL_MAX))
        return unknown;

    double dMin = p->data[0];
    double dMax = p->data[0];
    for (uint32_t i = 0; i < p->nData; ++i) {
        const double d = p->data[i];
        if (!std::isfinite(d))
            return unknown;
        if (d < dMin)
            dMin = d;
        if (d > dMax)
            dMax = d;
    }
    const double mag = std::fmax(std::fabs(dMin), std::fabs(dMax));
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
