#include "estimation/window_est.h"

#include <cmath>

#include "estimation/first_not.h"

namespace {

// The scaled distance the kernel tests, t = ((x - X) / h) / reach, formed as
// the sum forms u = (x - X) / h and the kernel then t = u / reach.
double scaled(double x, double X, double h, double reach) { return ((x - X) / h) / reach; }

// The sum of w[i] * k((x - X_i) / h) + s over [i0, i1), from s.
double windowSum(double x, const SortedSample* s, uint32_t i0, uint32_t i1, double h, KernelFn k, double sum)
{
    for (uint32_t i = i0; i < i1; ++i)
        sum = s->w != nullptr ? s->w[i] * k((x - s->x[i]) / h) + sum : k((x - s->x[i]) / h) + sum;
    return sum;
}

bool termByTerm(double x, double h) { return std::isnan(x) || !(h > 0); }

} // namespace

void kernelWindow(double x, const SortedSample* s, double h, double reach, uint32_t* first, uint32_t* end)
{
    const double* X = s->x;
    *first = firstNot(0, s->n, [&](uint32_t i) { return scaled(x, X[i], h, reach) > 1; });
    *end = firstNot(*first, s->n, [&](uint32_t i) { return !(scaled(x, X[i], h, reach) < -1); });
}

double windowEstPDF(double x, const SortedSample* s, double mass, double h, const Kernel* kernel)
{
    if (termByTerm(x, h))
        return windowSum(x, s, 0, s->n, h, kernel->pdf, 0) / (mass * h);
    uint32_t i0, i1;
    kernelWindow(x, s, h, kernel->reach, &i0, &i1);
    return windowSum(x, s, i0, i1, h, kernel->pdf, 0) / (mass * h);
}

double windowEstCDF(double x, const SortedSample* s, double mass, double h, const Kernel* kernel)
{
    if (termByTerm(x, h))
        return windowSum(x, s, 0, s->n, h, kernel->cdf, 0) / mass;
    uint32_t i0, i1;
    kernelWindow(x, s, h, kernel->reach, &i0, &i1);
    // Each term on the left is 1 (w[i] * 1 = w[i]): n terms of 1 sum to n
    // exactly, and below[] holds the weights' sums as the loop forms them.
    const double left = s->w != nullptr ? s->below[i0] : static_cast<double>(i0);
    return windowSum(x, s, i0, i1, h, kernel->cdf, left) / mass;
}
