#include "estimation/reflection.h"

#include <cmath>

namespace {

double weightOf(const ReflectionParam* p, uint32_t i) { return p->wt.w != nullptr ? p->wt.w[i] : 1; }

// The kernel's distribution function C(u), with the normal kernel's value
// beyond kCdfReach bandwidths taken as the exact 0 or 1 that gaussCdf gives
// there (gauss.h), without its erf: the same bits, for far less work, as
// most of a sample lies far from most points. The compact kernels' own
// functions are cheap already.
struct CdfOf {
    KernelFn C;
    bool normal;
    double operator()(double u) const
    {
        if (normal)
            return u > kCdfReach ? 1 : (u < -kCdfReach ? 0 : C(u));
        return C(u);
    }
};

// The integral over [lb, x] of value i's three terms, in bandwidths.
double termIntegral(double x, uint32_t i, const ReflectionParam* p)
{
    const CdfOf C = {p->kernel.cdf, p->kernel.cdf == gaussCdf};
    const double X = p->data[i];
    const double h = p->h, lb = p->lb, ub = p->ub;
    const bool lower = lb > -INFINITY, upper = ub < INFINITY;
    const double* f = p->fixed != nullptr ? p->fixed + 3 * static_cast<size_t>(i) : nullptr;
    // C((lb - X)/h) is 0, and C((2 ub - lb - X)/h) 1, for lb = -inf.
    double t = C((x - X) / h) - (f != nullptr ? f[0] : C((lb - X) / h));
    if (lower)
        t = t + (C((x + X - 2 * lb) / h) - (f != nullptr ? f[1] : C((X - lb) / h)));
    if (upper)
        t = t + ((f != nullptr ? f[2] : C((2 * ub - lb - X) / h)) - C((2 * ub - x - X) / h));
    return t;
}

} // namespace

double reflectionPDF(double x, const ReflectionParam* p)
{
    if (std::isnan(x))
        return x;
    if (x < p->lb || x > p->ub)
        return 0;
    const KernelFn K = p->kernel.pdf;
    const double h = p->h, lb = p->lb, ub = p->ub;
    const bool lower = lb > -INFINITY, upper = ub < INFINITY;
    double s = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double X = p->data[i];
        const double k = K((x - X) / h) + (lower ? K((x + X - 2 * lb) / h) : 0) + (upper ? K((2 * ub - x - X) / h) : 0);
        s = weightOf(p, i) * k + s;
    }
    return s / (p->wt.sum * h);
}

double reflectionCDF(double x, const ReflectionParam* p)
{
    if (std::isnan(x))
        return x;
    if (x <= p->lb)
        return 0;
    const double at = x < p->ub ? x : p->ub;
    double s = 0;
    for (uint32_t i = 0; i < p->n; ++i)
        s = weightOf(p, i) * termIntegral(at, i, p) + s;
    return s / p->wt.sum;
}

void reflectionFixed(const ReflectionParam* p, double* out)
{
    const CdfOf C = {p->kernel.cdf, p->kernel.cdf == gaussCdf};
    const double h = p->h, lb = p->lb, ub = p->ub;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double X = p->data[i];
        out[3 * static_cast<size_t>(i)] = C((lb - X) / h);
        out[3 * static_cast<size_t>(i) + 1] = C((X - lb) / h);
        out[3 * static_cast<size_t>(i) + 2] = C((2 * ub - lb - X) / h);
    }
}
