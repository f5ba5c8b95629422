#include "estimation/kde2_reflect.h"

#include <algorithm>
#include <cmath>

#include "estimation/first_not.h"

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

struct Window {
    uint32_t first, end;
};

// The values X1 of a sample sorted by x1 for which the image term t(X1) =
// u / reach, u the kernel's argument as images() forms it, lies in [-1, 1]:
// u decreases in X1 for the value itself, increases for the mirror at lb,
// decreases for the mirror at ub, so each is one run of the sorted sample.
// Outside every image's run all three terms are the kernel beyond its
// support, +0. For a point and a value inside the support a mirror is never
// nearer than the value itself (|2 ub - x - X| = (ub - x) + (ub - X) >= |x
// - X|, and likewise at lb), so the mirrors' runs lie within the value's
// own but for the rounding of their arguments, which they are kept to
// cover.
int imageWindows(double x, const Kde2Param* p, double a, Window w[3])
{
    const double* X = p->x1;
    const double h = p->h1, lb = p->lb1, ub = p->ub1;
    const uint32_t n = p->n;
    int k = 0;
    {
        const uint32_t f = firstNot(0, n, [&](uint32_t i) { return ((x - X[i]) / h) / a > 1; });
        w[k++] = {f, firstNot(f, n, [&](uint32_t i) { return !(((x - X[i]) / h) / a < -1); })};
    }
    if (lb > -INFINITY) {
        const uint32_t f = firstNot(0, n, [&](uint32_t i) { return ((x + X[i] - 2 * lb) / h) / a < -1; });
        w[k++] = {f, firstNot(f, n, [&](uint32_t i) { return !(((x + X[i] - 2 * lb) / h) / a > 1); })};
    }
    if (ub < INFINITY) {
        const uint32_t f = firstNot(0, n, [&](uint32_t i) { return ((2 * ub - x - X[i]) / h) / a > 1; });
        w[k++] = {f, firstNot(f, n, [&](uint32_t i) { return !(((2 * ub - x - X[i]) / h) / a < -1); })};
    }
    return k;
}

double termOf(double x1, double x2, const Kde2Param* p, KernelFn K, uint32_t i)
{
    const double R1 = images(x1, p->x1[i], p->h1, p->lb1, p->ub1, K);
    const double R2 = images(x2, p->x2[i], p->h2, p->lb2, p->ub2, K);
    return p->wt.w != nullptr ? weightOf(p, i) * (R1 * R2) : R1 * R2;
}

} // namespace

// A compact kernel over a sample sorted by x1 (sorted1): the terms of the
// union of the image windows, in index order; every other term is w (+0 *
// R2) = +0 (R2 is finite), which changes no sum of non-negative terms.
double kde2ReflectionPdf(double x1, double x2, const Kde2Param* p)
{
    if (std::isnan(x1) || std::isnan(x2))
        return NAN;
    if (x1 < p->lb1 || x1 > p->ub1 || x2 < p->lb2 || x2 > p->ub2)
        return 0;
    const Kernel k = kernelOf(p->kernel);
    double s = 0;
    if (p->sorted1 && k.reach > 0 && p->h1 > 0 && std::isfinite(x1) && std::isfinite(x2)) {
        Window w[3];
        const int count = imageWindows(x1, p, k.reach, w);
        std::sort(w, w + count, [](const Window& a, const Window& b) { return a.first < b.first; });
        uint32_t done = 0; // the terms below done are summed
        for (int j = 0; j < count; ++j)
            for (uint32_t i = w[j].first > done ? w[j].first : done; i < w[j].end; ++i, done = i)
                s = termOf(x1, x2, p, k.pdf, i) + s;
    } else {
        for (uint32_t i = 0; i < p->n; ++i)
            s = termOf(x1, x2, p, k.pdf, i) + s;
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
