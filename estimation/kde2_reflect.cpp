#include "estimation/kde2_reflect.h"

#include <cmath>

namespace {

// One variable's image sum R(x) for value X, in bandwidths h.
double images(double x, double X, double h, double lb, double ub, KernelFn K)
{
    const bool lower = lb > -INFINITY, upper = ub < INFINITY;
    return K((x - X) / h) + (lower ? K((x + X - 2 * lb) / h) : 0) + (upper ? K((2 * ub - x - X) / h) : 0);
}

// The integral of R over [lb, x], lb < x <= ub, from the kernel's
// distribution function C, as reflectionCDF forms it (reflection.cpp):
// C((x - X)/h) - C((lb - X)/h), plus C((x + X - 2 lb)/h) - C((X - lb)/h)
// with lb finite, plus C((2 ub - lb - X)/h) - C((2 ub - x - X)/h) with ub
// finite.
double imagesIntegral(double x, double X, double h, double lb, double ub, KernelFn C)
{
    const bool lower = lb > -INFINITY, upper = ub < INFINITY;
    double t = C((x - X) / h) - C((lb - X) / h);
    if (lower)
        t = t + (C((x + X - 2 * lb) / h) - C((X - lb) / h));
    if (upper)
        t = t + (C((2 * ub - lb - X) / h) - C((2 * ub - x - X) / h));
    return t;
}

double weightOf(const Kde2Param* p, uint32_t i) { return p->wt.w != nullptr ? p->wt.w[i] : 1; }

// The sum of the terms w_i (I1 I2) at (x1, x2) inside the rectangle.
double integralSum(double x1, double x2, const Kde2Param* p)
{
    const KernelFn C = kernelOf(p->kernel).cdf;
    double s = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double I1 = imagesIntegral(x1, p->x1[i], p->h1, p->lb1, p->ub1, C);
        const double I2 = imagesIntegral(x2, p->x2[i], p->h2, p->lb2, p->ub2, C);
        s = (p->wt.w != nullptr ? weightOf(p, i) * (I1 * I2) : I1 * I2) + s;
    }
    return s / sampleMass(&p->wt, p->n);
}

} // namespace

double kde2ReflectionPdf(double x1, double x2, const Kde2Param* p)
{
    if (std::isnan(x1) || std::isnan(x2))
        return NAN;
    if (x1 < p->lb1 || x1 > p->ub1 || x2 < p->lb2 || x2 > p->ub2)
        return 0;
    const KernelFn K = kernelOf(p->kernel).pdf;
    double s = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double R1 = images(x1, p->x1[i], p->h1, p->lb1, p->ub1, K);
        const double R2 = images(x2, p->x2[i], p->h2, p->lb2, p->ub2, K);
        s = (p->wt.w != nullptr ? weightOf(p, i) * (R1 * R2) : R1 * R2) + s;
    }
    return kde2DensityOf(s, sampleMass(&p->wt, p->n), p->h1, p->h2);
}

double kde2ReflectionCdf(double x1, double x2, const Kde2Param* p)
{
    if (std::isnan(x1) || std::isnan(x2))
        return NAN;
    if (x1 <= p->lb1 || x2 <= p->lb2)
        return 0;
    return integralSum(x1 < p->ub1 ? x1 : p->ub1, x2 < p->ub2 ? x2 : p->ub2, p);
}

double kde2ReflectionMass(const Kde2Param* p) { return integralSum(p->ub1, p->ub2, p); }
